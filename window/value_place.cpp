#include "window/value_place.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "document/section_list.h"
#include "platform/text_codec.h"
#include "platform/text_lines.h"

namespace velmora::window {

namespace {

namespace names = velmora::sectionlist;

// The character of "#65" or "#x41"; none for any other reference.
std::optional<unsigned long> characterReference(std::string_view ref) {
    if (!ref.starts_with('#'))
        return std::nullopt;
    ref.remove_prefix(1);
    int base = 10;
    if (ref.starts_with('x') || ref.starts_with('X')) {
        ref.remove_prefix(1);
        base = 16;
    }
    unsigned long c = 0;
    auto [end, error] = std::from_chars(ref.data(), ref.data() + ref.size(), c, base);
    if (error != std::errc() || end != ref.data() + ref.size() || c > 0x10FFFF)
        return std::nullopt;
    return c;
}

// Character data with its references resolved.
void appendText(std::string& out, std::string_view raw) {
    for (size_t i = 0; i < raw.size();) {
        size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos) {
            out += raw[i++];
            continue;
        }
        std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (auto c = characterReference(ref))
            platform::appendUtf8(out, char32_t(*c));
        else
            out.append(raw.substr(i, semi - i + 1));
        i = semi + 1;
    }
}

// An element open around the place the scan has reached.
struct Open {
    std::string name;
    int elementChildren = 0;
};

}  // namespace

// A scan of the text's tags that follows the section-list document's shape: only what decides
// which Value Set changed is looked at. The text comes in pieces; what a piece leaves unfinished
// (a tag, a comment, a name's text) waits for the next, and nothing else is kept.
class ValuePlaceScan::Scan {
  public:
    Scan(std::string section, std::string key)
        : section_(std::move(section)), key_(std::move(key)) {}

    void feed(std::string_view piece) {
        if (done_)
            return;
        pending_.append(piece);
        scan(false);
    }

    std::optional<textview::TextPos> finish() {
        if (!done_)
            scan(true);
        return found_;
    }

  private:
    static constexpr size_t kWait = std::string_view::npos;

    void scan(bool last) {
        size_t at = 0;
        while (at < pending_.size() && !done_) {
            const size_t lt = pending_.find('<', at);
            if (lt == std::string_view::npos) {
                // A name's text may end in a reference cut in two.
                if (!collecting_ || last) {
                    text(view(at, pending_.size()));
                    at = pending_.size();
                }
                break;
            }
            text(view(at, lt));
            at = lt;
            const size_t next = tag(lt, last);
            if (next == kWait)
                break;
            at = next;
        }
        keepFrom(at);
    }

    std::string_view view(size_t from, size_t to) const {
        return std::string_view(pending_).substr(from, to - from);
    }

    // The text before `at` is done with: its lines are counted and it goes.
    void keepFrom(size_t at) {
        countTo(at);
        pending_.erase(0, at);
        counted_ = 0;
    }

    void countTo(size_t offset) {
        places_.advance(view(counted_, offset));
        counted_ = offset;
    }

    // Reads the markup at lt; where the scan goes on, or kWait when its end is still to come.
    size_t tag(size_t lt, bool last) {
        std::string_view rest = view(lt, pending_.size());
        if (rest.starts_with("<!--"))
            return skipPast(lt, "-->", last);
        if (rest.starts_with("<![CDATA[")) {
            size_t end = pending_.find("]]>", lt + 9);
            if (end == std::string_view::npos && !last)
                return kWait;
            end = end == std::string_view::npos ? pending_.size() : end;
            text(view(lt + 9, end), false);
            return end == pending_.size() ? end : end + 3;
        }
        if (rest.starts_with("<?") || rest.starts_with("<!"))
            return skipPast(lt, ">", last);
        size_t gt = pending_.find('>', lt);
        if (gt == std::string_view::npos) {
            if (!last)
                return kWait;
            done_ = true;
            return pending_.size();
        }
        if (rest.starts_with("</")) {
            close();
            return gt + 1;
        }
        const bool empty = pending_[gt - 1] == '/';
        std::string_view inner = view(lt + 1, gt - (empty ? 1 : 0));
        std::string_view name = inner.substr(0, inner.find_first_of(" \t\r\n"));
        open(std::string(name), empty ? lt : gt + 1);
        if (empty)
            close();
        return gt + 1;
    }

    size_t skipPast(size_t from, std::string_view end, bool last) {
        size_t e = pending_.find(end, from);
        if (e == std::string_view::npos)
            return last ? pending_.size() : kWait;
        return e + end.size();
    }

    bool at(std::initializer_list<const char*> path) const {
        if (stack_.size() != path.size())
            return false;
        return std::equal(path.begin(), path.end(), stack_.begin(),
                          [](const char* n, const Open& o) { return o.name == n; });
    }

    void open(std::string name, size_t contentAt) {
        if (!stack_.empty())
            ++stack_.back().elementChildren;
        const bool firstChild = !stack_.empty() && stack_.back().elementChildren == 1;
        const size_t depth = stack_.size();
        const bool isKey = name == names::kKey;
        stack_.push_back({std::move(name)});
        const bool inKey = inSection_ && depth == kKeyDepth + 1 && keyAt_;
        if (firstChild && (inKey || (depth == kSectionDepth + 1 && sectionAt_)))
            startName();
        else if (inKey)
            valueAt_ = placeAt(contentAt);
        if (depth == kSectionDepth && at({names::kINISchema, names::kSectionList, names::kSection}))
            sectionAt_ = true;
        if (inSection_ && depth == kKeyDepth && stack_[kSectionDepth + 1].name == names::kKeyList &&
            isKey) {
            keyAt_ = true;
            keyMatches_ = false;
            valueAt_.reset();
        }
    }

    // The view's place of an offset into what is pending, which no earlier place passed.
    textview::TextPos placeAt(size_t offset) {
        countTo(offset);
        return places_.place();
    }

    void close() {
        if (stack_.empty())
            return;
        const size_t depth = stack_.size() - 1;
        if (collecting_ && depth == nameDepth_) {
            collecting_ = false;
            if (depth == kSectionDepth + 1) {
                inSection_ = name_ == section_;
                sectionAt_ = false;
            } else {
                keyMatches_ = name_ == key_;
            }
        }
        if (inSection_ && depth == kKeyDepth && keyAt_) {
            keyAt_ = false;
            if (keyMatches_) {
                found_ = valueAt_;
                done_ = true;
            }
        }
        if (depth == kSectionDepth) {
            sectionAt_ = false;
            // Only the first Section of that name is looked in.
            done_ = done_ || inSection_;
        }
        stack_.pop_back();
    }

    void startName() {
        collecting_ = true;
        nameDepth_ = stack_.size() - 1;
        name_.clear();
    }

    void text(std::string_view raw, bool references = true) {
        if (!collecting_)
            return;
        if (references)
            appendText(name_, raw);
        else
            name_.append(raw);
    }

    // INISchema / SectionList / Section / KeyList / Key.
    static constexpr size_t kSectionDepth = 2;
    static constexpr size_t kKeyDepth = 4;

    std::string section_;
    std::string key_;
    std::string pending_;  // the text not done with yet
    PlaceCounter places_;  // the place after the first counted_ bytes of pending_
    size_t counted_ = 0;
    std::vector<Open> stack_;
    bool sectionAt_ = false;  // in a Section, its name not read yet
    bool inSection_ = false;  // in the Section named section
    bool keyAt_ = false;      // in a Key of that Section
    bool keyMatches_ = false;
    bool collecting_ = false;
    size_t nameDepth_ = 0;
    std::string name_;
    std::optional<textview::TextPos> valueAt_;  // the last element child of the Key so far
    std::optional<textview::TextPos> found_;
    bool done_ = false;
};

ValuePlaceScan::ValuePlaceScan(std::string section, std::string key)
    : scan_(std::make_unique<Scan>(std::move(section), std::move(key))) {}

ValuePlaceScan::~ValuePlaceScan() = default;

void ValuePlaceScan::feed(std::string_view piece) {
    scan_->feed(piece);
}

std::optional<textview::TextPos> ValuePlaceScan::finish() {
    return scan_->finish();
}

textview::TextPos PlaceCounter::advance(std::string_view run) {
    // The LF of a CR LF cut by the last run.
    if (afterCr_ && run.starts_with('\n'))
        run.remove_prefix(1);
    if (!run.empty())
        afterCr_ = run.back() == '\r';
    platform::LineScanner lines(run);
    while (std::optional<platform::Line> line = lines.next()) {
        if (line->end.empty()) {
            place_.column += int(platform::utf16Length(line->text));
            break;
        }
        ++place_.line;
        place_.column = 0;
    }
    return place_;
}

textview::TextPos PlaceFinder::placeOf(size_t offset) {
    offset = std::clamp(offset, byte_, text_.size());
    const textview::TextPos place = counter_.advance(text_.substr(byte_, offset - byte_));
    byte_ = offset;
    return place;
}

}  // namespace velmora::window
