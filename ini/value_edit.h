// The one rule of what an edit may write into an INI line, and the edits themselves: a value's
// bytes replaced, a line added after another and ended like it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ini/patch.h"
#include "ini/text_layout.h"

namespace velmora::ini {

struct IniLine;
struct RawLine;

// Why the text cannot be given back by the reader as a value, a key or a section name, if it
// cannot: e.g. "holds a line break".
std::optional<std::string> valueFault(std::string_view value);
std::optional<std::string> keyFault(std::string_view key);
std::optional<std::string> sectionFault(std::string_view name);

// The first character of the text that the layout's encoding cannot hold, said with the line,
// if there is one.
std::optional<std::string> encodingFault(std::string_view text, const TextLayout& layout,
                                         size_t line);

// The text in the layout's encoding.
std::string encodeFor(std::string_view utf8, const TextLayout& layout);

// Makes value the entry's value, changing the bytes of its value alone: the key, the "=", the
// blanks and the line end stay. Where the value was empty the new one goes after "=" and every
// blank after it; an entry without "=" gains "=" and the value right after its key. Nothing when
// the value is so already. Refused, with the reason, when the line would no longer read back as
// that entry: "[a=b" given "c]" would be a header.
std::optional<std::string> changeValue(PatchSink& sink, const IniLine& entry,
                                       std::string_view value, const TextLayout& layout);

// Whether the line reads back as a header of that name (an empty value) or an entry of that
// key and value; the reason when it does not.
std::optional<std::string> readBackFault(std::string_view utf8Line, bool header,
                                         std::string_view name, std::string_view value);

// Lines added in one place: after a line, each ended as that line is; a last line without a
// line end first gains the text's first one.
class LineAdder {
  public:
    explicit LineAdder(const TextLayout& layout) : layout_(layout) {}
    void after(const RawLine& line);
    // After the text's last line, whose end is given, of as many lines as it has.
    void atEnd(const std::string& lastLineEnd, size_t lines);
    // Adds the line unless the encoding cannot hold it or it would not read back as given: then
    // the reason.
    std::optional<std::string> addHeader(PatchSink& sink, std::string_view name);
    std::optional<std::string> addEntry(PatchSink& sink, std::string_view key,
                                        std::string_view value);
    // The number the next line added will have.
    size_t nextLine() const { return next_; }

  private:
    std::optional<std::string> add(PatchSink& sink, const std::string& utf8Line, bool header,
                                   std::string_view name, std::string_view value);

    const TextLayout& layout_;
    size_t offset_ = 0;
    std::string end_;
    bool gainsEnd_ = false;
    size_t next_ = 1;
    bool endGained_ = false;  // the text's last line has gained its line end
};

// A name as messages quote it: escaped, and cut short when long.
std::string quotedName(std::string_view name);

}  // namespace velmora::ini
