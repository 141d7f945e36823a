#include "values/modGetSetXML.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "document/carriable_text.h"
#include "document/section_list.h"
#include "document/streaming/sax_reader.h"
#include "document/xml_document.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/file_writer.h"
#include "platform/unique_fd.h"
#include "values/search_and_copy.h"
#include "values/value_copy.h"
#include "values/value_search.h"
#include "values/verbatim_copy.h"

namespace modGetSetXML {

namespace {

using velmora::Error;
using velmora::outOfMemory;
using velmora::platform::FileLock;
using velmora::platform::LockMode;
using velmora::platform::LockWait;
using velmora::platform::Progress;
using velmora::platform::SaveOptions;
using velmora::values::GetResult;
using velmora::values::Replacement;
using velmora::values::SearchResult;
using velmora::values::SetEnd;
using velmora::values::SetOutcome;
using velmora::values::SetResult;
using velmora::values::ValueChange;
using velmora::values::ValueSearch;
using velmora::values::VerbatimScan;
using velmora::xml::Blanks;
using velmora::xml::Document;
using velmora::xml::LoadOutcome;
using velmora::xml::Node;
using velmora::xml::NodeList;
using velmora::xml::ReadEnd;
using velmora::xml::ReadOutcome;
using velmora::xml::Refusal;
namespace names = velmora::sectionlist;

// Held only while a call reads a document as a tree: one the streaming pass does not answer.
std::unique_ptr<Document> objXMLDoc;

// Puts a new document into objXMLDoc and releases it on every way out.
class HeldDocument {
  public:
    HeldDocument() { objXMLDoc = std::make_unique<Document>(); }
    ~HeldDocument() { objXMLDoc.reset(); }
    HeldDocument(const HeldDocument&) = delete;
    HeldDocument& operator=(const HeldDocument&) = delete;
    Document& document() const { return *objXMLDoc; }
};

Error noNode() {
    return Error(velmora::kErrNoNode, "The node does not exist");
}

// A node's first or last child that is an element: a comment or instruction written by hand
// around a name or value is no name or value. A node without any children is a failure.
Node firstElementChild(const Node& n) {
    Node c = n.firstChild();
    if (c.isNull())
        throw noNode();
    while (c && !c.isElement()) c = c.nextSibling();
    return c;
}

Node lastElementChild(const Node& n) {
    Node c = n.lastChild();
    if (c.isNull())
        throw noNode();
    while (c && !c.isElement()) c = c.previousSibling();
    return c;
}

bool hasName(const Node& n, const std::string& name) {
    Node nameElement = firstElementChild(n);
    return nameElement && nameElement.textEquals(name);
}

// The search over a tree: the Value of the first Key named key in the first Section named
// section; a null node when there is none. Only Key elements are entries: the KeyList's Count
// is never taken for one.
Node findValue(const Document& doc, const std::string& section, const std::string& key) {
    NodeList sections = doc.selectNodes(names::kSectionPath);
    for (long i = 0; i < sections.length(); ++i) {
        Node s = sections.item(i);
        if (!hasName(s, section))
            continue;
        Node keyList = lastElementChild(s);
        for (Node entry = keyList ? keyList.firstChild() : Node(); entry;
             entry = entry.nextSibling()) {
            if (!entry.isElement() || entry.nodeName() != names::kKey)
                continue;
            if (hasName(entry, key))
                return lastElementChild(entry);
        }
        return Node();
    }
    return Node();
}

// The document locked as mode says, for the whole call; or, when the file is missing, which
// holds no value, the failure to open it.
struct Locked {
    std::optional<FileLock> lock;
    std::optional<Error> missing;
};

Locked lockDocument(const char* source, const std::string& path, LockMode mode,
                    const LockWait& wait) {
    try {
        return {FileLock::acquire(path, mode, wait), std::nullopt};
    } catch (const Error& e) {
        if (e.number() == ENOENT || e.number() == ENOTDIR)
            return {std::nullopt, e.withSource(source)};
        throw;
    }
}

void rewind(const FileLock& lock, const std::string& path) {
    if (::lseek(lock.fd(), 0, SEEK_SET) != 0)
        throw velmora::systemError(errno, "Cannot read", path);
}

// What a pass found, or why the document is refused.
struct Searched {
    SearchResult found;
    std::optional<Refusal> refusal;
};

// One pass of the search over the locked file; nothing when only a tree answers.
std::optional<Searched> search(const FileLock& lock, const std::string& path, ValueSearch& pass) {
    ReadOutcome outcome = velmora::xml::readDocument(lock.fd(), path, pass, Blanks::Dropped);
    switch (outcome.end) {
        case ReadEnd::WellFormed:
            if (pass.result().kind == SearchResult::Kind::NodeMissing)
                throw noNode();
            return Searched{pass.result(), {}};
        case ReadEnd::Refused:
            return Searched{{}, std::move(outcome.refusal)};
        case ReadEnd::OutOfMemory:
            throw outOfMemory();
        case ReadEnd::DocumentType:
        case ReadEnd::Stopped:
            break;
    }
    return std::nullopt;
}

// Runs the body with a document under a lock; a failure is passed on under source.
template <typename Body>
auto withLockedDocument(const char* source, const std::string& path, LockMode mode,
                        const LockWait& wait, Body body) {
    try {
        return body(lockDocument(source, path, mode, wait));
    } catch (const Error& e) {
        throw e.withSource(source);
    } catch (const std::bad_alloc&) {
        throw outOfMemory(source);
    }
}

// The tree of the locked file, read again from its start.
LoadOutcome loadTree(HeldDocument& held, const FileLock& lock, const std::string& path) {
    rewind(lock, path);
    return held.document().loadFrom(lock.fd(), path);
}

GetResult getFromTree(const FileLock& lock, const std::string& path, const std::string& section,
                      const std::string& key) {
    HeldDocument held;
    LoadOutcome loaded = loadTree(held, lock, path);
    if (!loaded)
        return {{}, std::move(loaded.refusal), false, {}};
    Node value = findValue(held.document(), section, key);
    return {value ? value.text() : std::string(), {}, bool(value), {}};
}

// The copy of the locked file with the values replaced, written where the writer says.
bool writeCopy(const FileLock& lock, const std::string& path,
               std::vector<velmora::values::Replacement> replacements, int fd, Progress progress) {
    rewind(lock, path);
    velmora::values::ValueCopy copy(fd, std::move(replacements));
    ReadOutcome outcome =
        velmora::xml::readDocument(lock.fd(), path, copy, Blanks::Dropped, progress);
    if (copy.error()) {
        errno = copy.error();
        return false;
    }
    if (outcome.end != ReadEnd::WellFormed) {
        // The file read well-formed once, under the same lock: only memory can fail now.
        errno = outcome.end == ReadEnd::OutOfMemory ? ENOMEM : EIO;
        return false;
    }
    return copy.finish();
}

// A get and a set, with the reason for a document Velmora does not read.
GetResult get(const std::string& path, const std::string& section, const std::string& key,
              const LockWait& wait) {
    // Shared, so that a get never reads a file that a set is rewriting in place.
    return withLockedDocument(
        "Get_XML_Value", path, LockMode::Shared, wait, [&](const Locked& locked) {
            if (!locked.lock)
                return GetResult{{}, {}, false, locked.missing};
            ValueSearch pass(section, key, false);
            if (std::optional<Searched> found = search(*locked.lock, path, pass))
                return GetResult{std::move(found->found.value),
                                 std::move(found->refusal),
                                 found->found.kind == SearchResult::Kind::Found,
                                 {}};
            return getFromTree(*locked.lock, path, section, key);
        });
}

// What a set decides from its search, before anything is saved.
enum class SetPlan { Found, NoValue, NeedsTree, Stopped };

constexpr const char* kSetStage = "Setting the value";

struct Decided {
    SetPlan plan = SetPlan::NoValue;
    std::optional<Refusal> refusal;  // of a document Velmora does not read
    std::vector<size_t> missing;     // the changes whose Value is not there
    bool same = false;               // every Value holds its new text already
};

// The changes, the last of each key, in the order first asked for, and where each was asked.
struct Distinct {
    std::vector<ValueChange> changes;
    std::vector<size_t> asked;  // the index of its first change among those given
};

Distinct distinct(const std::vector<ValueChange>& given) {
    Distinct d;
    for (size_t i = 0; i < given.size(); ++i) {
        const ValueChange& c = given[i];
        auto same = std::find_if(d.changes.begin(), d.changes.end(), [&](const ValueChange& e) {
            return e.section == c.section && e.key == c.key;
        });
        if (same != d.changes.end()) {
            same->value = c.value;
            continue;
        }
        d.changes.push_back(c);
        d.asked.push_back(i);
    }
    return d;
}

// What the searches of a set found: the plan, and the replacements in the order of their
// elements when each Value is there.
struct Found {
    Decided decided;
    std::vector<Replacement> wanted;
};

Found decide(const std::vector<ValueSearch>& searches, const std::vector<ValueChange>& changes) {
    Decided decided{SetPlan::Found, {}, {}, true};
    std::vector<Replacement> wanted;
    for (size_t i = 0; i < searches.size(); ++i) {
        SearchResult found = searches[i].result();
        if (found.kind == SearchResult::Kind::NodeMissing)
            throw noNode();
        if (found.kind != SearchResult::Kind::Found) {
            decided.missing.push_back(i);
            continue;
        }
        decided.same = decided.same && found.value == changes[i].value;
        wanted.push_back({found.valueElement, changes[i].value});
    }
    if (!decided.missing.empty())
        return {{SetPlan::NoValue, {}, std::move(decided.missing), false}, {}};
    for (const ValueChange& c : changes) velmora::xml::requireCarriableText(c.value);
    std::sort(wanted.begin(), wanted.end(),
              [](const Replacement& a, const Replacement& b) { return a.element < b.element; });
    return {std::move(decided), std::move(wanted)};
}

std::vector<ValueSearch> searchesFor(const std::vector<ValueChange>& changes) {
    std::vector<ValueSearch> searches;
    searches.reserve(changes.size());
    for (const ValueChange& c : changes) searches.emplace_back(c.section, c.key, true);
    return searches;
}

Decided stopped() {
    return {SetPlan::Stopped, {}, {}, false};
}

// The search of a set, and in the same pass the copy with the values replaced, made in content:
// a second pass would read the document again. The whole document is read, so that nothing is
// saved for one that holds no such value or is not well-formed.
Decided searchAndCopy(const FileLock& lock, const std::string& path,
                      const std::vector<ValueChange>& changes, int content, Progress progress) {
    std::vector<ValueSearch> searches = searchesFor(changes);
    std::vector<velmora::values::SearchFor> sought;
    for (size_t i = 0; i < changes.size(); ++i) sought.push_back({&searches[i], changes[i].value});
    velmora::values::ValueCopy copy(content, std::vector<Replacement>{});
    velmora::values::SearchAndCopy all(std::move(sought), copy);
    ReadOutcome outcome =
        velmora::xml::readDocument(lock.fd(), path, all, Blanks::Dropped, progress);
    switch (outcome.end) {
        case ReadEnd::WellFormed:
            break;
        case ReadEnd::Refused:
            return {SetPlan::NoValue, std::move(outcome.refusal), {}, false};
        case ReadEnd::OutOfMemory:
            throw outOfMemory();
        case ReadEnd::Stopped:
            if (progress.stopRequested())
                return stopped();
            [[fallthrough]];
        case ReadEnd::DocumentType:
            return {SetPlan::NeedsTree, {}, {}, false};
    }
    Found found = decide(searches, changes);
    if (found.decided.plan != SetPlan::Found)
        return std::move(found.decided);
    // Another element is a Value after all: the copy is made again.
    bool made = found.wanted == copy.replacements()
                    ? copy.finish()
                    : ::ftruncate(content, 0) == 0 && ::lseek(content, 0, SEEK_SET) == 0 &&
                          writeCopy(lock, path, std::move(found.wanted), content, progress);
    if (!made && progress.stopRequested())
        return stopped();
    if (!made)
        throw velmora::systemError(errno, "Cannot write", path);
    return std::move(found.decided);
}

// The searches of a set without a copy, given up as soon as the bytes read show that the
// document is not one whose own bytes make the copy.
class SearchesOnly : public velmora::xml::SaxHandler {
  public:
    SearchesOnly(std::vector<ValueSearch>& searches, const std::atomic<bool>& notVerbatim)
        : searches_(searches), notVerbatim_(notVerbatim) {}

    void startDocument(bool plain) override {
        all([&](ValueSearch& s) { s.startDocument(plain); });
    }
    void startElement(const velmora::xml::StartTag& tag) override {
        all([&](ValueSearch& s) { s.startElement(tag); });
    }
    void endElement() override {
        all([](ValueSearch& s) { s.endElement(); });
    }
    void text(std::string_view p) override {
        all([&](ValueSearch& s) { s.text(p); });
    }
    void cdata(std::string_view p) override {
        all([&](ValueSearch& s) { s.cdata(p); });
    }
    void comment(std::string_view c) override {
        all([&](ValueSearch& s) { s.comment(c); });
    }
    void instruction(std::string_view t, std::optional<std::string_view> d) override {
        all([&](ValueSearch& s) { s.instruction(t, d); });
    }

  private:
    template <typename Event>
    void all(Event event) {
        for (ValueSearch& s : searches_) {
            event(s);
            if (s.stopped())
                stop();
        }
        if (notVerbatim_.load(std::memory_order_relaxed))
            stop();
    }
    std::vector<ValueSearch>& searches_;
    const std::atomic<bool>& notVerbatim_;
};

// Whether the document begins as Velmora writes one; only such a one is tried for a copy of its
// own bytes.
bool looksWritten(const FileLock& lock) {
    static constexpr std::string_view kHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList>";
    char head[kHead.size()];
    return ::pread(lock.fd(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::string_view(head, sizeof head) == kHead;
}

// The search of a set, and the copy made of the document's own bytes around the replaced
// values, for a document whose bytes are those the copy above would write: nothing when it is
// not one after all. Its output is that copy's, without writing each node anew.
std::optional<Decided> searchAndSplice(const FileLock& lock, const std::string& path,
                                       const std::vector<ValueChange>& changes, int content,
                                       uint64_t size, Progress progress) {
    std::vector<ValueSearch> searches = searchesFor(changes);
    VerbatimScan scan;
    std::atomic<bool> notVerbatim = false;
    std::atomic<bool> passOver = false;
    ReadOutcome outcome;
    uint64_t held = 0;  // bytes the scan wrote at content
    {
        // The bytes are judged beside the parser, on a thread of their own.
        std::jthread scanning;
        try {
            scanning = std::jthread([&] {
                held = velmora::values::scanFile(lock.fd(), size, scan, notVerbatim, passOver,
                                                 progress, content);
            });
        } catch (const std::system_error&) {
            return std::nullopt;  // no thread to be had: the copy node by node
        }
        // Only a pass to its end makes the copy: the scan is not waited for otherwise.
        struct UnlessWellFormed {
            std::atomic<bool>& giveUp;
            bool wellFormed = false;
            ~UnlessWellFormed() {
                if (!wellFormed)
                    giveUp = true;
            }
        } scanEnd{passOver};
        SearchesOnly pass(searches, notVerbatim);
        outcome = velmora::xml::readDocument(lock.fd(), path, pass, Blanks::Dropped, progress);
        scanEnd.wellFormed = outcome.end == ReadEnd::WellFormed;
    }
    if (outcome.end == ReadEnd::Stopped && progress.stopRequested())
        return stopped();
    if (outcome.end == ReadEnd::OutOfMemory)
        throw outOfMemory();
    if (outcome.end != ReadEnd::WellFormed || !scan.qualifies())
        return std::nullopt;
    Found found = decide(searches, changes);
    if (found.decided.plan != SetPlan::Found)
        return std::move(found.decided);
    switch (velmora::values::writeVerbatimCopy(lock.fd(), size, scan, found.wanted, content, held,
                                               progress)) {
        case velmora::values::CopyEnd::Written:
            return std::move(found.decided);
        case velmora::values::CopyEnd::Stopped:
            return stopped();
        case velmora::values::CopyEnd::Failed:
            break;
    }
    throw velmora::systemError(errno, "Cannot write", path);
}

// The same over the tree, for a document the pass does not copy.
Decided changeInTree(const FileLock& lock, const std::string& path,
                     const std::vector<ValueChange>& changes, int content) {
    HeldDocument held;
    LoadOutcome loaded = loadTree(held, lock, path);
    if (!loaded)
        return {SetPlan::NoValue, std::move(loaded.refusal), {}, false};
    Decided decided{SetPlan::Found, {}, {}, true};
    std::vector<Node> found;
    for (size_t i = 0; i < changes.size(); ++i) {
        Node value = findValue(held.document(), changes[i].section, changes[i].key);
        if (!value)
            decided.missing.push_back(i);
        found.push_back(value);
    }
    if (!decided.missing.empty())
        return {SetPlan::NoValue, {}, std::move(decided.missing), false};
    for (size_t i = 0; i < changes.size(); ++i) {
        decided.same = decided.same && found[i].text() == changes[i].value;
        found[i].text(changes[i].value);
    }
    if (!held.document().writeTo(content))
        throw velmora::systemError(errno, "Cannot write", path);
    return decided;
}

// Whether the file open at a holds the same bytes as the one at b; false when a stop is asked.
bool sameBytes(int a, int b, Progress progress) {
    struct stat sa {
    }, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    std::string x(1 << 16, '\0'), y(1 << 16, '\0');
    for (off_t at = 0; at < sa.st_size;) {
        if (progress.stopRequested())
            return false;
        ssize_t n = ::pread(a, x.data(), x.size(), at);
        ssize_t m = n > 0 ? ::pread(b, y.data(), static_cast<size_t>(n), at) : -1;
        if (n <= 0 || m != n || std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

void restart(const FileLock& lock, const std::string& path, int content) {
    rewind(lock, path);
    if (::ftruncate(content, 0) != 0 || ::lseek(content, 0, SEEK_SET) != 0)
        throw velmora::systemError(errno, "Cannot write", path);
}

SetOutcome setAll(const std::string& path, const std::vector<ValueChange>& given,
                  const velmora::values::SetOptions& options, Progress progress) {
    auto stopped = [] { return SetOutcome{SetEnd::Stopped, {}, {}, {}}; };
    // Held from the read to the end of the write: two sets at once both land.
    return withLockedDocument(
        "Set_XML_Value", path, LockMode::Exclusive, options.wait, [&](const Locked& locked) {
            if (!locked.lock)
                return SetOutcome{SetEnd::NoFile, {}, {}, locked.missing};
            const std::optional<FileLock>& lock = locked.lock;
            velmora::platform::refuseUnfinishedSave(*lock, path);
            Distinct d = distinct(given);
            velmora::platform::UniqueFd content = velmora::platform::scratchFileFor(path);
            struct stat st {};
            if (::fstat(lock->fd(), &st) != 0)
                throw velmora::systemError(errno, "Cannot read", path);
            auto size = static_cast<uint64_t>(st.st_size);
            progress.begin(kSetStage, size);
            std::optional<Decided> spliced =
                looksWritten(*lock)
                    ? searchAndSplice(*lock, path, d.changes, content.get(), size, progress)
                    : std::nullopt;
            if (!spliced) {
                restart(*lock, path, content.get());
                progress.begin(kSetStage, size);
            }
            Decided decided = spliced
                                  ? std::move(*spliced)
                                  : searchAndCopy(*lock, path, d.changes, content.get(), progress);
            if (decided.plan == SetPlan::NeedsTree && !progress.stopRequested()) {
                restart(*lock, path, content.get());
                decided = changeInTree(*lock, path, d.changes, content.get());
            }
            if (decided.plan == SetPlan::Stopped || progress.stopRequested())
                return stopped();
            if (decided.refusal)
                return SetOutcome{SetEnd::Refused, {}, std::move(decided.refusal), {}};
            if (!decided.missing.empty()) {
                SetOutcome notFound{SetEnd::NotFound, {}, {}, {}};
                for (size_t i : decided.missing) notFound.missing.push_back(d.asked[i]);
                return notFound;
            }
            // A new text differs in its bytes: only when none does may the document stay.
            if (decided.same && sameBytes(lock->fd(), content.get(), progress))
                return SetOutcome{SetEnd::Unchanged, {}, {}, {}};
            // The last moment a stop leaves the document as it is.
            if (progress.stopRequested())
                return stopped();
            if (options.preview) {
                rewind(*lock, path);
                if (::lseek(content.get(), 0, SEEK_SET) != 0)
                    throw velmora::systemError(errno, "Cannot read", path);
                options.preview(lock->fd(), content.get());
                return SetOutcome{SetEnd::Written, {}, {}, {}};
            }
            SaveOptions save(*lock);
            save.backup = options.backup;
            velmora::platform::saveFileFrom(path, content.get(), save);
            return SetOutcome{SetEnd::Written, {}, {}, {}};
        });
}

SetOutcome setOne(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value, const LockWait& wait, Progress progress) {
    velmora::values::SetOptions options;
    options.wait = wait;
    return setAll(path, {{section, key, value}}, options, progress);
}

SetResult set(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value, const LockWait& wait, Progress progress) {
    SetOutcome done = setOne(path, section, key, value, wait, progress);
    bool set = done.end == SetEnd::Written || done.end == SetEnd::Unchanged;
    return SetResult{set, std::move(done.refusal), std::move(done.noFile)};
}

}  // namespace

std::string Get_XML_Value(const std::string& strPath, const std::string& strSection,
                          const std::string& strKey, const std::string& strDefault,
                          const LockWait& wait) {
    std::string result = get(strPath, strSection, strKey, wait).value;
    return result.empty() ? strDefault : result;
}

bool Set_XML_Value(const std::string& strPath, const std::string& strSection,
                   const std::string& strKey, const std::string& strValue, const LockWait& wait,
                   Progress progress) {
    return set(strPath, strSection, strKey, strValue, wait, progress).set;
}

bool documentHeld() {
    return objXMLDoc != nullptr;
}

}  // namespace modGetSetXML

namespace velmora::values {

GetResult getValue(const std::string& path, const std::string& section, const std::string& key,
                   const platform::LockWait& wait) {
    return modGetSetXML::get(path, section, key, wait);
}

SetResult setValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, const platform::LockWait& wait) {
    return modGetSetXML::set(path, section, key, value, wait, {});
}

SetOutcome setValueWatched(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value,
                           platform::Progress progress, const platform::LockWait& wait) {
    return modGetSetXML::setOne(path, section, key, value, wait, progress);
}

SetOutcome setValues(const std::string& path, const std::vector<ValueChange>& changes,
                     const SetOptions& options, platform::Progress progress) {
    return modGetSetXML::setAll(path, changes, options, progress);
}

}  // namespace velmora::values
