/*
 * Carries the values of a section-list document back into INI text by reading both side by side.
 * The XML reader feeds sections and keys to InStep, which moves an IniWalker along the INI lines,
 * compares names by position and sends edits to a patch sink. Differences and refusals collect in
 * one outcome, which decides whether the edits are used. One entry point saves them to a locked
 * file; the other returns them as patches for text held in memory.
 */
#include "conversion/apply.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "conversion/document_entries.h"
#include "document/streaming/sax_reader.h"
#include "ini/byte_source.h"
#include "ini/file_patcher.h"
#include "ini/ini_walk.h"
#include "ini/value_edit.h"
#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/file_writer.h"

namespace velmora::conversion {

namespace {

using ini::EditEnd;
using ini::IniLine;
using ini::LineRole;
using ini::NewEntries;
using ini::quotedName;
using platform::FileLock;
using platform::LockMode;

std::string lineWord(const IniLine& line) {
    return "line " + std::to_string(line.raw.number);
}

// The document's sections and keys matched with the file's as both are read: the n-th Section
// with the n-th header, the k-th Key of it with the k-th entry under that header.
class InStep : public EntrySink {
  public:
    // The walker and the sink are held by reference and must outlive this object. The layout comes
    // from the walker, so added lines and changed values use the same one.
    InStep(ini::IniWalker& walker, ini::PatchSink& sink, NewEntries entries)
        : walker_(walker), sink_(sink), entries_(entries), adder_(walker.layout()) {}

    void section(std::string_view name) override {
        ++section_;
        key_ = 0;
        name_ = name;
        if (!beyond_) {
            // Passes over what is left of the previous section. If that section's names did not
            // match, its entries go by here without a report.
            skip([](const IniLine& l) { return l.role != LineRole::Header; });
            if (const IniLine* header = walker_.next()) {
                // On a mismatch the header is still used up, so later sections keep their count.
                // The keys of this section are then ignored, which gives one difference instead of
                // one for each key.
                paired_ = header->name == name;
                if (!paired_)
                    difference(sectionWord() + " is " + quotedName(name) + " in the document but " +
                               quotedName(header->name) + " in the file (" + lineWord(*header) +
                               ")");
                adder_.after(header->raw);
                return;
            }
            // Stays set from here on: the walker has no header left, so each later section of the
            // document is either a difference or an addition at the end.
            beyond_ = true;
            adder_.atEnd(walker_.lastLineEnd(), walker_.lastLine());
        }
        if (entries_ == NewEntries::Refused)
            return difference(sectionWord() + " is " + quotedName(name) +
                              " in the document but missing in the file");
        // The name is checked before the header is added. A fault from addHeader is reported by
        // itself, without a leading phrase.
        if (!refused(ini::sectionFault(name), "the name of " + sectionWord()))
            refused(adder_.addHeader(sink_, name), {});
    }

    void key(std::string_view name, std::string_view value) override {
        ++key_;
        if (beyond_) {
            if (entries_ == NewEntries::Added)
                addKey(name, value);
            return;
        }
        if (!paired_)
            return;
        // Stops at an entry or at the next header. The line is only peeked at, because a header
        // must be left for the next call of section.
        skip([](const IniLine& l) { return l.role == LineRole::Other; });
        const IniLine* entry = walker_.peek();
        // The file's section has run out of entries, and only here can a key be added to it. With
        // keys a, b in the file, a document with a, b, c adds c; one with a, c, b meets b where it
        // has c and is a mismatch, even when additions are allowed.
        if (!entry || entry->role != LineRole::Entry) {
            if (entries_ == NewEntries::Refused)
                return difference(keyWord() + " is " + quotedName(name) +
                                  " in the document but missing in the file");
            return addKey(name, value);
        }
        entry = walker_.next();
        if (entry->name != name)
            return difference(keyWord() + " is " + quotedName(name) + " in the document but " +
                              quotedName(entry->name) + " in the file (" + lineWord(*entry) + ")");
        // An equal value sends nothing to the sink, so those bytes stay as they are. Otherwise the
        // two checks run first, and changeValue is reached only when both find no fault.
        if (value != entry->value) {
            const std::string what = "the value of key " + quotedName(name) + " in section " +
                                     quotedName(name_) + " (" + lineWord(*entry) + ")";
            if (!refused(ini::valueFault(value), what) &&
                !refused(ini::encodingFault(value, walker_.layout(), entry->raw.number), {}))
                refused(ini::changeValue(sink_, *entry, value, walker_.layout()), what);
        }
        adder_.after(entry->raw);
    }

    // Reports an entry the document lacks, also when new entries may be added, since applying does
    // not delete. Only the first is named: after 2 keys in the document, a third entry is reported
    // as key 3.
    void sectionEnd() override {
        if (beyond_ || !paired_)
            return;
        skip([](const IniLine& l) { return l.role == LineRole::Other; });
        const IniLine* entry = walker_.peek();
        if (entry && entry->role == LineRole::Entry)
            difference("key " + std::to_string(key_ + 1) + " of " + sectionWord() + " (" +
                       quotedName(name_) + ") is " + quotedName(entry->name) + " in the file (" +
                       lineWord(*entry) + ") but missing in the document");
    }

    // Further reading could not alter the result: a refusal is final, and a full list takes no
    // more differences.
    bool done() const override { return outcome_.end == EditEnd::Refused || full_; }

    // The document has ended: the file's sections beyond it are differences too.
    ini::EditOutcome finish() {
        if (!beyond_ && !done()) {
            skip([](const IniLine& l) { return l.role != LineRole::Header; });
            if (const IniLine* header = walker_.peek())
                difference("section " + std::to_string(section_ + 1) + " is " +
                           quotedName(header->name) + " in the file (" + lineWord(*header) +
                           ") but missing in the document");
        }
        // At this point Written means only that no difference or refusal was found. The callers
        // turn it into Unchanged when no edit was recorded.
        if (outcome_.reasons.empty())
            outcome_.end = EditEnd::Written;
        return outcome_;
    }

  private:
    // The first line that is not skipped stays unread, so the caller can still peek at it or take
    // it.
    template <typename Skipped>
    void skip(Skipped skipped) {
        while (const IniLine* line = walker_.peek()) {
            if (!skipped(*line))
                return;
            walker_.next();
        }
    }
    std::string sectionWord() const { return "section " + std::to_string(section_); }
    std::string keyWord() const {
        return "key " + std::to_string(key_) + " of " + sectionWord() + " (" + quotedName(name_) +
               ")";
    }
    // The name is checked before the value, and the entry is added only when both can be written.
    // At most one fault is reported for a key.
    void addKey(std::string_view name, std::string_view value) {
        if (!refused(ini::keyFault(name), "the name of " + keyWord()) &&
            !refused(ini::valueFault(value), "the value of " + keyWord()))
            refused(adder_.addEntry(sink_, name, value), {});
    }
    // Returns whether there was a fault, so that checks can be chained. The first refusal replaces
    // the differences listed so far, and later ones do not change it.
    bool refused(const std::optional<std::string>& fault, const std::string& what) {
        if (!fault)
            return false;
        if (outcome_.end != EditEnd::Refused) {
            outcome_.end = EditEnd::Refused;
            outcome_.reasons = {what.empty() ? *fault : what + " " + *fault};
        }
        return true;
    }
    void difference(std::string what) {
        if (outcome_.end == EditEnd::Refused)
            return;
        outcome_.end = EditEnd::Mismatch;
        // The difference after the last one listed becomes "and more" and sets full_, so that done
        // can end the reading.
        if (outcome_.reasons.size() == ini::kListedDifferences) {
            outcome_.reasons.push_back("and more");
            full_ = true;
            return;
        }
        outcome_.reasons.push_back(std::move(what));
    }

    ini::IniWalker& walker_;
    ini::PatchSink& sink_;
    NewEntries entries_;
    ini::LineAdder adder_;
    // Both count from 1 in messages; key_ starts again with each section.
    size_t section_ = 0;
    size_t key_ = 0;
    std::string name_;     // of the document's section read now
    bool paired_ = false;  // its name is the file's section's
    bool beyond_ = false;  // the file has no more sections
    bool full_ = false;    // as many differences as are listed
    ini::EditOutcome outcome_;
};

xml::Refusal notSectionList(std::string why) {
    return xml::Refusal{xml::RefusalKind::NotSectionList,
                        "not a section-list document: " + std::move(why)};
}

// Reads the document in step with the INI text; the outcome, or the refusal of the document.
ApplyOutcome readInStep(const FileLock& document, const std::string& xmlPath,
                        ini::IniWalker& walker, ini::PatchSink& sink, NewEntries entries) {
    InStep step(walker, sink, entries);
    DocumentEntries reader(step);
    xml::ReadOutcome read = xml::readDocument(document.fd(), xmlPath, reader, xml::Blanks::Dropped);
    switch (read.end) {
        case xml::ReadEnd::Refused:
            // Callers must look at the refusal first: the edit part beside it says nothing about
            // the INI text.
            return {{EditEnd::Unchanged, {}}, read.refusal};
        case xml::ReadEnd::OutOfMemory:
            throw outOfMemory();
        case xml::ReadEnd::DocumentType:
            return {{}, notSectionList("it has a document type declaration")};
        case xml::ReadEnd::Stopped:
            // Reading stops early either for a fault in the document's structure or because InStep
            // is done. The fault is tested first, as the comparison means nothing for a document
            // of another kind.
            if (reader.fault())
                return {{}, notSectionList(*reader.fault())};
            return {step.finish(), std::nullopt};
        case xml::ReadEnd::WellFormed:
            break;
    }
    // Well-formed XML may still not be a section list, so the fault is tested here as well.
    if (reader.fault())
        return {{}, notSectionList(*reader.fault())};
    return {step.finish(), std::nullopt};
}

// Compares device and inode instead of the names, so a link to the INI file is recognized too. If
// the document cannot be examined, the check is passed over and acquire deals with the path.
FileLock lockDocument(const std::string& xmlPath, const FileLock& ini, const std::string& iniPath,
                      const platform::LockWait& wait) {
    struct stat a {
    }, b{};
    // Its shared lock would wait for the INI file's own.
    if (::stat(xmlPath.c_str(), &a) == 0 && ::fstat(ini.fd(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        throw Error(EINVAL, "'" + platform::displayName(xmlPath) + "' and '" +
                                platform::displayName(iniPath) + "' are the same file");
    return FileLock::acquire(xmlPath, LockMode::Shared, wait);
}

}  // namespace

ApplyOutcome applyToIniFile(const std::string& xmlPath, const std::string& iniPath,
                            NewEntries entries, const platform::LockWait& wait,
                            const ini::EditWrite& write) {
    // The INI file first, as convert takes its two locks, so that neither waits for the other.
    FileLock iniLock = FileLock::acquire(iniPath, LockMode::Exclusive, wait);
    // Done with the exclusive lock held and before any byte of the file is read.
    platform::refuseUnfinishedSave(iniLock, iniPath);
    FileLock document = lockDocument(xmlPath, iniLock, iniPath, wait);
    ini::FileBytes bytes(iniLock.fd(), iniPath);
    const ini::TextLayout layout = ini::layoutOfFile(bytes, iniPath);
    ini::IniWalker walker(bytes, layout, iniPath);
    // Gathers the edits while the walker reads the same bytes. They go to the file only through
    // save below, so each earlier return leaves it unwritten.
    ini::FilePatcher patcher(bytes, iniPath);
    ApplyOutcome outcome = readInStep(document, xmlPath, walker, patcher, entries);
    if (outcome.refusal || outcome.edit.end != EditEnd::Written)
        return outcome;
    if (!patcher.changed())
        return {{EditEnd::Unchanged, {}}, std::nullopt};
    // Can be asked only now, when all edits are known; a reason given here refuses them as a
    // whole.
    if (std::optional<std::string> change = patcher.encodingChange(layout))
        return {{EditEnd::Refused, {*change}}, std::nullopt};
    patcher.save(iniLock, write);
    return outcome;
}

// The INI text is in memory, so only the document is locked. The edits are handed back for the
// caller to carry out.
TextApply applyToIniText(const std::string& xmlPath, std::string_view text,
                         platform::Encoding encoding, NewEntries entries,
                         const platform::LockWait& wait) {
    FileLock document = FileLock::acquire(xmlPath, LockMode::Shared, wait);
    ini::MemoryBytes bytes(text);
    const ini::TextLayout layout = ini::layoutOfView(bytes, encoding);
    ini::IniWalker walker(bytes, layout, "the INI view");
    ini::PatchList patches;
    TextApply done{readInStep(document, xmlPath, walker, patches, entries), {}};
    if (done.outcome.refusal || done.outcome.edit.end != EditEnd::Written)
        return done;
    if (patches.patches.empty())
        done.outcome.edit.end = EditEnd::Unchanged;
    // Filled in only after a full match. Edits recorded before a mismatch or refusal are dropped
    // by the return above, which leaves this list empty.
    done.patches = std::move(patches.patches);
    return done;
}

}  // namespace velmora::conversion
