#include "conversion/ini_survey.h"

#include <libxml/parserInternals.h>

#include <cerrno>
#include <string>

#include "ini/ini_source.h"
#include "ini/section_scan.h"
#include "platform/text_file.h"

namespace velmora::conversion {

namespace {

using velmora::Error;
using velmora::ini::ScannedLine;

static_assert(velmora::ini::kLongestHeld == XML_MAX_TEXT_LENGTH);

bool tooLong(std::string_view s) {
    return s.size() > XML_MAX_TEXT_LENGTH;
}

// Counts sections and keys and keeps the first refusal. Within a section the tree would refuse
// its name first, then an entry with a character XML cannot carry, then a name or value too long.
class SurveySink : public velmora::ini::SectionSink {
  public:
    explicit SurveySink(Survey& survey) : survey_(survey) {}

    void header(const ScannedLine& l) override {
        closeSection();
        if (failure_)
            return;
        if (l.uncarriable)
            failure_ = uncarriableLine(l.number);
        else if (l.overlong || tooLong(l.name))
            failure_ = velmora::textTooLong(XML_MAX_TEXT_LENGTH);
        open_ = true;
        keys_ = bytes_ = 0;
        firstUncarriable_ = 0;
        long_ = false;
    }

    void entry(const ScannedLine& l) override {
        if (failure_)
            return;
        ++keys_;
        bytes_ += l.name.size() + l.value.size();
        if (l.uncarriable && !firstUncarriable_)
            firstUncarriable_ = l.number;
        long_ = long_ || l.overlong || tooLong(l.name) || tooLong(l.value);
    }

    void closeSection() {
        if (!open_ || failure_)
            return;
        open_ = false;
        if (firstUncarriable_)
            failure_ = uncarriableLine(firstUncarriable_);
        else if (long_)
            failure_ = velmora::textTooLong(XML_MAX_TEXT_LENGTH);
        else if (bytes_ + keys_ * 16 > kHeldSectionBytes)
            survey_.large.push_back({survey_.sections, keys_});
        ++survey_.sections;
    }

    const std::optional<Error>& failure() const { return failure_; }

  private:
    Survey& survey_;
    std::optional<Error> failure_;
    bool open_ = false;
    size_t keys_ = 0;
    size_t bytes_ = 0;
    size_t firstUncarriable_ = 0;
    bool long_ = false;
};

}  // namespace

Error uncarriableLine(size_t line) {
    return Error(velmora::kErrBadText, "Line " + std::to_string(line) +
                                           " holds a character that an XML document cannot carry");
}

Error changedMeanwhile() {
    return Error(EBUSY, "The INI file changed while it was converted");
}

Survey surveyIni(velmora::ini::IniSource& source) {
    using velmora::platform::Encoding;
    Survey survey;
    survey.encoding = source.guess().encoding;
    auto pass = [&] {
        survey.sections = 0;
        survey.large.clear();
        SurveySink sink(survey);
        velmora::ini::ScanOutcome outcome =
            velmora::ini::scanSections(source, survey.encoding, sink, true);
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
    return survey;
}

}  // namespace velmora::conversion
