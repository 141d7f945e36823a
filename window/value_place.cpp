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
    std::string_view name;
    int elementChildren = 0;
};

// A scan of the text's tags that follows the section-list document's shape: only what decides
// which Value Set changed is looked at.
class ValueScan {
  public:
    ValueScan(std::string_view xml, std::string_view section, std::string_view key)
        : xml_(xml), section_(section), key_(key) {}

    std::optional<size_t> run() {
        size_t at = 0;
        while (at < xml_.size() && !done_) {
            const size_t lt = xml_.find('<', at);
            if (lt == std::string_view::npos)
                break;
            text(xml_.substr(at, lt - at));
            at = tag(lt);
        }
        return found_;
    }

  private:
    // Reads the markup at lt; where the scan goes on.
    size_t tag(size_t lt) {
        std::string_view rest = xml_.substr(lt);
        if (rest.starts_with("<!--"))
            return skipPast(lt, "-->");
        if (rest.starts_with("<![CDATA[")) {
            size_t end = xml_.find("]]>", lt + 9);
            text(xml_.substr(lt + 9, (end == std::string_view::npos ? xml_.size() : end) - lt - 9),
                 false);
            return end == std::string_view::npos ? xml_.size() : end + 3;
        }
        if (rest.starts_with("<?") || rest.starts_with("<!"))
            return skipPast(lt, ">");
        size_t gt = xml_.find('>', lt);
        if (gt == std::string_view::npos) {
            done_ = true;
            return xml_.size();
        }
        if (rest.starts_with("</")) {
            close();
            return gt + 1;
        }
        const bool empty = xml_[gt - 1] == '/';
        std::string_view inner = xml_.substr(lt + 1, gt - lt - 1 - (empty ? 1 : 0));
        std::string_view name = inner.substr(0, inner.find_first_of(" \t\r\n"));
        open(name, empty ? lt : gt + 1);
        if (empty)
            close();
        return gt + 1;
    }

    size_t skipPast(size_t from, std::string_view end) {
        size_t e = xml_.find(end, from);
        return e == std::string_view::npos ? xml_.size() : e + end.size();
    }

    bool at(std::initializer_list<const char*> path) const {
        if (stack_.size() != path.size())
            return false;
        return std::equal(path.begin(), path.end(), stack_.begin(),
                          [](const char* n, const Open& o) { return o.name == n; });
    }

    void open(std::string_view name, size_t contentAt) {
        if (!stack_.empty())
            ++stack_.back().elementChildren;
        const bool firstChild = !stack_.empty() && stack_.back().elementChildren == 1;
        const size_t depth = stack_.size();
        stack_.push_back({name});
        const bool inKey = inSection_ && depth == kKeyDepth + 1 && keyAt_;
        if (firstChild && (inKey || (depth == kSectionDepth + 1 && sectionAt_)))
            startName();
        else if (inKey)
            valueAt_ = contentAt;
        if (depth == kSectionDepth && at({names::kINISchema, names::kSectionList, names::kSection}))
            sectionAt_ = true;
        if (inSection_ && depth == kKeyDepth && stack_[kSectionDepth + 1].name == names::kKeyList &&
            name == names::kKey) {
            keyAt_ = true;
            keyMatches_ = false;
            valueAt_.reset();
        }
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

    std::string_view xml_;
    std::string_view section_;
    std::string_view key_;
    std::vector<Open> stack_;
    bool sectionAt_ = false;  // in a Section, its name not read yet
    bool inSection_ = false;  // in the Section named section
    bool keyAt_ = false;      // in a Key of that Section
    bool keyMatches_ = false;
    bool collecting_ = false;
    size_t nameDepth_ = 0;
    std::string name_;
    std::optional<size_t> valueAt_;  // the last element child of the Key so far
    std::optional<size_t> found_;
    bool done_ = false;
};

}  // namespace

std::optional<size_t> valueOffset(std::string_view xml, std::string_view section,
                                  std::string_view key) {
    return ValueScan(xml, section, key).run();
}

textview::TextPos PlaceFinder::placeOf(size_t offset) {
    offset = std::clamp(offset, byte_, text_.size());
    std::string_view run = text_.substr(byte_, offset - byte_);
    byte_ = offset;
    // The LF of a CR LF cut by the last place.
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

textview::TextPos placeOf(std::string_view text, size_t offset) {
    return PlaceFinder(text).placeOf(offset);
}

}  // namespace velmora::window
