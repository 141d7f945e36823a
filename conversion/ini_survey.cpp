#include "conversion/ini_survey.h"

#include <libxml/parserInternals.h>

#include <cerrno>
#include <string>

#include "ini/ini_source.h"
#include "ini/section_scan.h"
#include "ini/stream_decoder.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"

namespace velmora::conversion {

namespace {

using velmora::Error;
using velmora::ini::ScannedLine;
using velmora::platform::Encoding;
using velmora::platform::Progress;

constexpr const char* kReading = "Reading the INI file";

static_assert(velmora::ini::kLongestHeld == XML_MAX_TEXT_LENGTH);

bool tooLong(std::string_view s) {
    return s.size() > XML_MAX_TEXT_LENGTH;
}

// The counts of one section, as both surveys keep them.
class SectionCounts {
  public:
    explicit SectionCounts(Survey& survey) : survey_(survey) {}
    void open() {
        close();
        open_ = true;
        keys_ = bytes_ = 0;
    }
    void entry(size_t length) {
        ++keys_;
        bytes_ += length;
    }
    void close() {
        if (!open_)
            return;
        open_ = false;
        if (bytes_ + keys_ * 16 > kHeldSectionBytes)
            survey_.large.push_back({survey_.sections, keys_});
        ++survey_.sections;
    }
    bool isOpen() const { return open_; }

  private:
    Survey& survey_;
    bool open_ = false;
    size_t keys_ = 0;
    size_t bytes_ = 0;
};

// Counts sections and keys and keeps the first refusal. Within a section the tree would refuse
// its name first, then an entry with a character XML cannot carry, then a name or value too long.
class SurveySink : public velmora::ini::SectionSink {
  public:
    explicit SurveySink(Survey& survey) : counts_(survey) {}

    void header(const ScannedLine& l) override {
        closeSection();
        if (failure_)
            return;
        if (l.uncarriable)
            failure_ = uncarriableLine(l.number);
        else if (l.overlong || tooLong(l.name))
            failure_ = velmora::textTooLong(XML_MAX_TEXT_LENGTH);
        counts_.open();
        firstUncarriable_ = 0;
        long_ = false;
    }

    void entry(const ScannedLine& l) override {
        if (failure_)
            return;
        counts_.entry(l.length);
        if (l.uncarriable && !firstUncarriable_)
            firstUncarriable_ = l.number;
        long_ = long_ || l.overlong || tooLong(l.name) || tooLong(l.value);
    }

    void closeSection() {
        if (!counts_.isOpen() || failure_)
            return;
        if (firstUncarriable_)
            failure_ = uncarriableLine(firstUncarriable_);
        else if (long_)
            failure_ = velmora::textTooLong(XML_MAX_TEXT_LENGTH);
        else
            counts_.close();
    }

    const std::optional<Error>& failure() const { return failure_; }

  private:
    SectionCounts counts_;
    std::optional<Error> failure_;
    size_t firstUncarriable_ = 0;
    bool long_ = false;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Tells headers and entries from the first and last characters of each line, as classifyLine
// (ini/line_kind.h) tells them, without taking an entry apart at its "=": what the writer needs
// counted is the sections, and the keys of those too large to hold.
class LineCounter {
  public:
    explicit LineCounter(Survey& survey) : counts_(survey) {}

    // False when the text needs a closer look: a character XML cannot carry (NUL among them), or
    // a line as long as a name may be.
    bool feed(std::string_view text) {
        if (velmora::platform::hasCharXmlCannotCarry(text))
            return false;
        const char* p = text.data();
        const char* end = p + text.size();
        // A line end in one piece and its LF in the next make an empty line between, which is
        // blank as any empty line is, and counts for nothing.
        if (!carry_.empty()) {
            const char* stop = velmora::platform::findLineEnd(p, end);
            if (carry_.size() + static_cast<size_t>(stop - p) > velmora::ini::kLongestHeld)
                return false;
            carry_.append(p, stop);
            if (stop == end)
                return true;
            line(carry_);
            carry_.clear();
            p = stop + 1;
        }
        for (;;) {
            const char* stop = velmora::platform::findLineEnd(p, end);
            if (static_cast<size_t>(stop - p) > velmora::ini::kLongestHeld)
                return false;
            if (stop == end) {
                carry_.assign(p, end);
                return true;
            }
            line({p, static_cast<size_t>(stop - p)});
            p = stop + 1;
        }
    }

    void finish() {
        line(carry_);
        counts_.close();
    }

  private:
    void line(std::string_view l) {
        const size_t n = l.size();
        size_t b = 0;
        bool tab = false;
        while (b < n && isBlank(l[b])) tab |= l[b++] == '\t';
        if (b == n)
            return;
        const char c = l[b];
        // A header is trimmed of spaces only: a tab before "[" or after "]" makes it none.
        if (c == '[' && !tab) {
            size_t e = n;
            while (l[e - 1] == ' ') --e;
            if (e - b >= 2 && l[e - 1] == ']') {
                counts_.open();
                return;
            }
        }
        if (!counts_.isOpen() || c == ';' || c == '#')
            return;
        size_t e = n;
        while (isBlank(l[e - 1])) --e;
        counts_.entry(e - b);
    }

    SectionCounts counts_;
    std::string carry_;  // the line the last piece ended in, so far
};

enum class Counted { Done, NotUtf8, LookCloser, Stopped };

Counted countLines(velmora::ini::IniSource& source, Survey& survey, Progress progress) {
    survey.sections = 0;
    survey.large.clear();
    LineCounter counter(survey);
    velmora::ini::StreamDecoder decoder(survey.encoding);
    std::string block;
    source.rewind();
    progress.begin(kReading, source.size());
    progress.add(source.guess().bomSize);
    while (source.read(block)) {
        progress.add(block.size());
        if (progress.stopRequested())
            return Counted::Stopped;
        std::string_view text = decoder.decode(block);
        if (!decoder.valid())
            return Counted::NotUtf8;
        if (!counter.feed(text))
            return Counted::LookCloser;
    }
    std::string_view text = decoder.finish();
    if (!decoder.valid())
        return Counted::NotUtf8;
    if (!counter.feed(text))
        return Counted::LookCloser;
    counter.finish();
    return Counted::Done;
}

}  // namespace

Error uncarriableLine(size_t line) {
    return Error(velmora::kErrBadText, "Line " + std::to_string(line) +
                                           " holds a character that an XML document cannot carry");
}

Error changedMeanwhile() {
    return Error(EBUSY, "The INI file changed while it was converted");
}

std::optional<Survey> surveyEveryLine(velmora::ini::IniSource& source, Encoding encoding,
                                      Progress progress) {
    Survey survey;
    survey.encoding = encoding;
    bool stopped = false;
    auto pass = [&] {
        survey.sections = 0;
        survey.large.clear();
        SurveySink sink(survey);
        velmora::ini::ScanOutcome outcome =
            velmora::ini::scanSections(source, survey.encoding, sink, true, kReading, progress);
        stopped = outcome.stopped;
        if (stopped)
            return true;
        if (outcome.nulLine)
            throw velmora::platform::notATextFile(source.path(), outcome.nulLine);
        sink.closeSection();
        if (outcome.utf8 && sink.failure())
            throw *sink.failure();
        return outcome.utf8;
    };
    // Bytes that are not UTF-8 are Windows-1252, which a second look reads them as.
    if (!pass()) {
        survey.encoding = Encoding::Windows1252;
        pass();
    }
    if (stopped)
        return std::nullopt;
    return survey;
}

std::optional<Survey> surveyIni(velmora::ini::IniSource& source, Progress progress) {
    Survey survey;
    survey.encoding = source.guess().encoding;
    for (;;) {
        switch (countLines(source, survey, progress)) {
            case Counted::Done:
                return survey;
            case Counted::Stopped:
                return std::nullopt;
            case Counted::NotUtf8:
                survey.encoding = Encoding::Windows1252;
                continue;
            case Counted::LookCloser:
                return surveyEveryLine(source, survey.encoding, progress);
        }
    }
}

}  // namespace velmora::conversion
