#include "values/modGetSetXML.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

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

namespace modGetSetXML {

namespace {

using velmora::Error;
using velmora::outOfMemory;
using velmora::platform::FileLock;
using velmora::platform::LockMode;
using velmora::platform::LockWait;
using velmora::platform::SaveOptions;
using velmora::values::GetResult;
using velmora::values::SearchResult;
using velmora::values::SetResult;
using velmora::values::ValueSearch;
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

SetResult setInTree(const FileLock& lock, const std::string& path, const std::string& section,
                    const std::string& key, const std::string& value) {
    HeldDocument held;
    LoadOutcome loaded = loadTree(held, lock, path);
    if (!loaded)
        return {false, std::move(loaded.refusal), {}};
    Node found = findValue(held.document(), section, key);
    if (!found)
        return {false, {}, {}};
    found.text(value);
    held.document().save(path, SaveOptions(lock));
    return {true, {}, {}};
}

// The copy of the locked file with the one value replaced, written where the writer says.
bool writeCopy(const FileLock& lock, const std::string& path, size_t element,
               const std::string& value, int fd) {
    rewind(lock, path);
    velmora::values::ValueCopy copy(fd, element, value);
    ReadOutcome outcome = velmora::xml::readDocument(lock.fd(), path, copy, Blanks::Dropped);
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
enum class SetPlan { Found, NoValue, NeedsTree };

struct Decided {
    SetPlan plan = SetPlan::NoValue;
    std::optional<Refusal> refusal;  // of a document Velmora does not read
};

// The search of a set, and in the same pass the copy with the value replaced, made in content:
// a second pass would read the document again. The whole document is read, so that nothing is
// saved for one that holds no such value or is not well-formed.
Decided searchAndCopy(const FileLock& lock, const std::string& path, const std::string& section,
                      const std::string& key, const std::string& value, int content) {
    ValueSearch search(section, key, true);
    velmora::values::ValueCopy copy(content, 0, value);
    velmora::values::SearchAndCopy both(search, copy);
    ReadOutcome outcome = velmora::xml::readDocument(lock.fd(), path, both, Blanks::Dropped);
    switch (outcome.end) {
        case ReadEnd::WellFormed:
            break;
        case ReadEnd::Refused:
            return {SetPlan::NoValue, std::move(outcome.refusal)};
        case ReadEnd::OutOfMemory:
            throw outOfMemory();
        case ReadEnd::DocumentType:
        case ReadEnd::Stopped:
            return {SetPlan::NeedsTree, {}};
    }
    SearchResult found = search.result();
    if (found.kind == SearchResult::Kind::NodeMissing)
        throw noNode();
    if (found.kind != SearchResult::Kind::Found)
        return {SetPlan::NoValue, {}};
    velmora::xml::requireCarriableText(value);
    // Another element is the Value after all: the copy is made again.
    bool made = found.valueElement == copy.replaced()
                    ? copy.finish()
                    : ::ftruncate(content, 0) == 0 && ::lseek(content, 0, SEEK_SET) == 0 &&
                          writeCopy(lock, path, found.valueElement, value, content);
    if (!made)
        throw velmora::systemError(errno, "Cannot write", path);
    return {SetPlan::Found, {}};
}

SetResult set(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value, const LockWait& wait) {
    // Held from the read to the end of the write: two sets at once both land.
    return withLockedDocument(
        "Set_XML_Value", path, LockMode::Exclusive, wait, [&](const Locked& locked) {
            if (!locked.lock)
                return SetResult{false, {}, locked.missing};
            const FileLock& lock = *locked.lock;
            velmora::platform::UniqueFd content = velmora::platform::scratchFileFor(path);
            Decided decided = searchAndCopy(lock, path, section, key, value, content.get());
            switch (decided.plan) {
                case SetPlan::NoValue:
                    return SetResult{false, std::move(decided.refusal), {}};
                case SetPlan::NeedsTree:
                    return setInTree(lock, path, section, key, value);
                case SetPlan::Found:
                    break;
            }
            velmora::platform::saveFileFrom(path, content.get(), SaveOptions(lock));
            return SetResult{true, {}, {}};
        });
}

}  // namespace

std::string Get_XML_Value(const std::string& strPath, const std::string& strSection,
                          const std::string& strKey, const std::string& strDefault,
                          const LockWait& wait) {
    std::string result = get(strPath, strSection, strKey, wait).value;
    return result.empty() ? strDefault : result;
}

bool Set_XML_Value(const std::string& strPath, const std::string& strSection,
                   const std::string& strKey, const std::string& strValue, const LockWait& wait) {
    return set(strPath, strSection, strKey, strValue, wait).set;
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
    return modGetSetXML::set(path, section, key, value, wait);
}

}  // namespace velmora::values
