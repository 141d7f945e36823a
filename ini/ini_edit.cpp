/*
 * Reads one value, or makes a list of edits, by walking the file's lines under a lock: shared for
 * reading, exclusive for changing. For a change, EditPlan groups the edits by section, and SetPass
 * walks the file once and sends its patches to a FilePatcher in file order. The file is saved only
 * when the pass ends as Written, at least one patch was made and the encoding still holds. The
 * lock is held until the function returns, so no other holder of it can change the file between
 * reading and saving.
 */
#include "ini/ini_edit.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "ini/byte_source.h"
#include "ini/file_patcher.h"
#include "ini/ini_walk.h"
#include "ini/value_edit.h"
#include "platform/file_lock.h"
#include "platform/file_writer.h"

namespace velmora::ini {

namespace {

using platform::FileLock;
using platform::LockMode;

// The edits of one section name, the last of each key: keys in the order first asked for.
struct SectionEdits {
    std::vector<std::pair<std::string, std::string>> keys;  // key, value
    // Runs parallel to keys: found[k] is set once the first entry named keys[k].first is met, and
    // what is still false when the section closes is missing.
    std::vector<bool> found;
    bool seen = false;  // its first header was read
};

// Holds the edits twice over: the map finds a section by name at its header, while order_ lets new
// sections be added in the order asked for, not sorted by name.
class EditPlan {
  public:
    explicit EditPlan(const std::vector<ValueEdit>& edits) {
        for (const ValueEdit& e : edits) {
            auto [it, added] = sections_.try_emplace(e.section);
            if (added)
                order_.push_back(e.section);
            auto& keys = it->second.keys;
            // A later edit of a key replaces the value but keeps the place: a=1, b=2, a=3 becomes
            // a=3, b=2.
            auto same = std::find_if(keys.begin(), keys.end(),
                                     [&](const auto& k) { return k.first == e.key; });
            if (same != keys.end())
                same->second = e.value;
            else
                keys.emplace_back(e.key, e.value);
        }
        for (auto& [name, s] : sections_) s.found.assign(s.keys.size(), false);
    }
    // The edits of the section whose header this is, when it is the first of its name.
    SectionEdits* atHeader(const std::string& name) {
        auto it = sections_.find(name);
        if (it == sections_.end() || it->second.seen)
            return nullptr;
        // A second header of the same name then gets null, so its entries are passed over and its
        // keys are not looked for again.
        it->second.seen = true;
        return &it->second;
    }
    template <typename Each>
    void eachSection(Each each) {
        for (const std::string& name : order_) each(name, sections_.at(name));
    }

  private:
    std::map<std::string, SectionEdits> sections_;
    std::vector<std::string> order_;
};

std::optional<std::string> faultOf(const ValueEdit& e, NewEntries entries) {
    auto said = [&](const char* what, const std::string& why) {
        return std::string(what) + " of key " + quotedName(e.key) + " in section " +
               quotedName(e.section) + " " + why;
    };
    if (auto fault = valueFault(e.value))
        return said("the value", *fault);
    // Names are checked only when they may be written; otherwise they are just compared with those
    // in the file, and one that cannot match ends as NotFound.
    if (entries == NewEntries::Added) {
        if (auto fault = keyFault(e.key))
            return said("the name", *fault);
        if (auto fault = sectionFault(e.section))
            return "the name of section " + quotedName(e.section) + " " + *fault;
    }
    return std::nullopt;
}

// One pass over the file making the edits, in file order.
class SetPass {
  public:
    SetPass(IniWalker& walker, PatchSink& sink, EditPlan& plan, NewEntries entries)
        : walker_(walker), sink_(sink), plan_(plan), entries_(entries), adder_(walker.layout()) {}

    EditOutcome run() {
        while (const IniLine* line = walker_.next()) {
            if (line->role == LineRole::Header) {
                // Must come before open_, openName_ and the adder move on to the new header:
                // missing keys of the section above would otherwise be added or reported under the
                // wrong one.
                closeSection();
                open_ = plan_.atHeader(line->name);
                openName_ = line->name;
                adder_.after(line->raw);
            } else if (line->role == LineRole::Entry && open_) {
                entry(*line);
            }
            // Only a refusal stops the pass early. NotFound lets it run on, so that every missing
            // section and key is listed.
            if (outcome_.end == EditEnd::Refused)
                return outcome_;
        }
        // The last section has no header after it to close it, and its missing keys must go in
        // before the adder is moved to the end of the file.
        closeSection();
        adder_.atEnd(walker_.lastLineEnd(), walker_.lastLine());
        plan_.eachSection([&](const std::string& name, SectionEdits& s) {
            if (s.seen)
                return;
            if (entries_ == NewEntries::Refused)
                return notFound("no section " + quotedName(name));
            // The keys follow only a header that went in; without it they would land in whatever
            // section stands last.
            if (added(adder_.addHeader(sink_, name)))
                for (auto& [key, value] : s.keys) added(adder_.addEntry(sink_, key, value));
        });
        // Here Written means only that nothing was refused or missing; iniSet turns it into
        // Unchanged when no patch was made.
        if (outcome_.reasons.empty())
            outcome_.end = EditEnd::Written;
        return outcome_;
    }

  private:
    void entry(const IniLine& line) {
        for (size_t k = 0; k < open_->keys.size(); ++k) {
            // A key already found is skipped, so with a=1 and a=2 in the section, an edit to a=3
            // changes the first and leaves the second.
            if (open_->found[k] || open_->keys[k].first != line.name)
                continue;
            // Set before the value is looked at, so that a key whose value is already right is not
            // taken as missing by closeSection.
            open_->found[k] = true;
            const std::string& value = open_->keys[k].second;
            // An equal value makes no patch, which is what leaves an unchanged file unwritten; it
            // is also not tested against the encoding.
            if (value == line.value || refusedFor(value, line.raw.number))
                continue;
            if (std::optional<std::string> fault =
                    changeValue(sink_, line, value, walker_.layout()))
                refuse("the value of key " + quotedName(line.name) + " in section " +
                       quotedName(openName_) + " " + *fault);
        }
        // Told of every entry in the section, edited or not, so that new keys go after the last
        // one.
        adder_.after(line.raw);
    }
    void closeSection() {
        if (!open_)
            return;
        for (size_t k = 0; k < open_->keys.size(); ++k) {
            if (open_->found[k])
                continue;
            auto& [key, value] = open_->keys[k];
            if (entries_ == NewEntries::Refused)
                notFound("no key " + quotedName(key) + " in section " + quotedName(openName_));
            else
                added(adder_.addEntry(sink_, key, value));
        }
        open_ = nullptr;
    }
    // True when the line went in. Additions can go on after a refusal, so only the first fault is
    // kept.
    bool added(const std::optional<std::string>& fault) {
        if (fault && outcome_.end != EditEnd::Refused)
            refuse(*fault);
        return !fault;
    }
    bool refusedFor(const std::string& text, size_t line) {
        std::optional<std::string> fault = encodingFault(text, walker_.layout(), line);
        if (fault)
            refuse(*fault);
        return fault.has_value();
    }
    void refuse(std::string reason) {
        outcome_.end = EditEnd::Refused;
        // Replaces any NotFound reasons gathered in earlier sections, so that the list matches the
        // Refused end.
        outcome_.reasons = {std::move(reason)};
    }
    void notFound(std::string reason) {
        if (outcome_.end != EditEnd::Refused)
            outcome_.end = EditEnd::NotFound;
        outcome_.reasons.push_back(std::move(reason));
    }

    IniWalker& walker_;
    PatchSink& sink_;
    EditPlan& plan_;
    NewEntries entries_;
    LineAdder adder_;
    SectionEdits* open_ = nullptr;
    std::string openName_;
    EditOutcome outcome_;
};

}  // namespace

std::optional<std::string> iniGet(const std::string& path, const std::string& section,
                                  const std::string& key, const platform::LockWait& wait) {
    FileLock lock = FileLock::acquire(path, LockMode::Shared, wait);
    FileBytes bytes(lock.fd(), path);
    const TextLayout layout = layoutOfFile(bytes, path);
    IniWalker walker(bytes, layout, path);
    // Stays false until a header matches, so entries above the first header are never returned.
    bool inSection = false;
    while (const IniLine* line = walker.next()) {
        if (line->role == LineRole::Header) {
            // Only the first section of the name is looked in, as in the converted document.
            if (inSection)
                return std::nullopt;
            inSection = line->name == section;
        } else if (inSection && line->role == LineRole::Entry && line->name == key) {
            return line->value;
        }
    }
    return std::nullopt;
}

EditOutcome iniSet(const std::string& path, const std::vector<ValueEdit>& edits, NewEntries entries,
                   const platform::LockWait& wait, const EditWrite& write) {
    // Checked before the lock is taken: a value that can never be written costs no wait and no
    // read of the file.
    for (const ValueEdit& e : edits)
        if (std::optional<std::string> fault = faultOf(e, entries))
            return EditOutcome{EditEnd::Refused, {*fault}};
    FileLock lock = FileLock::acquire(path, LockMode::Exclusive, wait);
    platform::refuseUnfinishedSave(lock, path);
    FileBytes bytes(lock.fd(), path);
    const TextLayout layout = layoutOfFile(bytes, path);
    IniWalker walker(bytes, layout, path);
    FilePatcher patcher(bytes, path);
    EditPlan plan(edits);
    EditOutcome outcome = SetPass(walker, patcher, plan, entries).run();
    // Patches made before a failure are in the patcher's scratch file only; returning without save
    // drops them, which makes the edit all or none.
    if (outcome.end != EditEnd::Written)
        return outcome;
    if (!patcher.changed())
        return EditOutcome{EditEnd::Unchanged, {}};
    // Has to follow the last patch, as it completes the new content in order to read its encoding.
    if (std::optional<std::string> change = patcher.encodingChange(layout))
        return EditOutcome{EditEnd::Refused, {*change}};
    patcher.save(lock, write);
    return outcome;
}

}  // namespace velmora::ini
