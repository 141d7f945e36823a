// The sections of an INI file read in one pass, without holding the file: each header line and
// each entry line under a header, in file order. A line is what classifyLine (ini/line_kind.h)
// says; a section's entries are the entry lines under its header up to the next header, and an
// entry line above the first header belongs to none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/progress.h"
#include "platform/text_codec.h"
#include "platform/text_lines.h"

namespace velmora::ini {

class IniSource;

// One header or entry line as the scan delivers it.
struct ScannedLine {
    size_t number = 0;       // 1-based
    std::string_view name;   // a header's name, or an entry's name
    std::string_view value;  // an entry's value
    size_t length = 0;       // an entry's, from its name's start to its value's end
    // A character XML 1.0 cannot carry is in the name or the entry (when the scan checks).
    bool uncarriable = false;
    // The line holds more than twice kLongestHeld characters other than spaces and tabs, so
    // that its name or its value is longer; such a line's text is not kept: name and value are
    // empty.
    bool overlong = false;
};

// The most characters a line's name or value is read with whole.
inline constexpr size_t kLongestHeld = 10'000'000;

class SectionSink {
  public:
    virtual ~SectionSink() = default;
    virtual void header(const ScannedLine& line) = 0;
    virtual void entry(const ScannedLine& line) = 0;
};

// The scan of a text handed over in pieces of whole UTF-8 characters.
class SectionScanner {
  public:
    // check: notes the line of the first NUL character, which no text holds, and which lines hold
    // a character XML cannot carry; a pass that knows already can leave that out.
    SectionScanner(SectionSink& sink, bool check) : sink_(sink), check_(check) {}
    void feed(std::string_view text);
    void finish() { lines_.finish(*this); }
    size_t nulLine() const { return nulLine_; }

    // The line splitter's sink.
    void part(std::string_view s, size_t line);
    void end(size_t line);
    void whole(std::string_view s, size_t line);

  private:
    enum class State { Lead, Held, Overlong, Skipped };
    void hold(std::string_view s);
    void overflow(std::string_view s);
    void deliverHeld(size_t line);
    void deliver(std::string_view text, size_t line);
    void deliverOverlong(size_t line);

    SectionSink& sink_;
    bool check_;
    platform::LineSplitter lines_;
    size_t nulLine_ = 0;
    bool inSection_ = false;
    bool pieceClean_ = true;  // the piece being split holds no character XML cannot carry

    // The line being read.
    State state_ = State::Lead;
    bool leadTab_ = false;      // a tab came before the first character other than blanks
    bool maybeHeader_ = false;  // the first character other than spaces is "["
    std::string_view direct_;   // the line held, while it lies within one piece
    std::string held_;          // the line held, once it spans pieces
    size_t nonBlank_ = 0;       // of held_, counted once it is long
    char lastNonSpace_ = 0;     // an overlong line's
    bool uncarriable_ = false;  // an overlong line's
    bool lineClean_ = true;     // every piece of the line was clean
};

// The outcome of a pass over a file.
struct ScanOutcome {
    bool utf8 = true;      // false: the file is not UTF-8, and the pass stopped
    size_t nulLine = 0;    // the line of the first NUL when checked for; the pass stopped
    bool stopped = false;  // the watcher asked for a stop, and the pass ended early
};

// One pass over the file from its start, decoded as the encoding says, as the stage the
// progress names: bytes of the file read, of its whole size.
ScanOutcome scanSections(IniSource& source, platform::Encoding encoding, SectionSink& sink,
                         bool check, const char* stage = "Reading the INI file",
                         platform::Progress progress = {});

}  // namespace velmora::ini
