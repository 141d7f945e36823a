// The copy of a set made of the document's own bytes around each replaced element, for a document
// whose bytes are those ValueCopy writes for it: the copy is then what ValueCopy writes.
// Speed device: writes what ValueCopy writes, byte for byte; tested by
// tests/values/verbatim_copy_test.cpp against it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/progress.h"
#include "values/value_copy.h"

namespace velmora::values {

// The document's bytes, as its read goes, against what ValueCopy writes: the declaration it
// writes, then elements without attributes or white space in their tags, text only alone in
// its element and escaped as ValueCopy escapes it, an element without content as <name/>, and a
// line end after the root. Nothing else: a comment, instruction, CDATA section, document type
// or other reference does not qualify. Judged on bytes, with what the read tells: it holds for
// a document the read finds well-formed and whose elements have no attributes and no prefixes,
// as the searches of a set stop at them.
class VerbatimScan {
  public:
    // Where a start or end tag begins, and how many start tags come before it.
    struct Mark {
        uint64_t at = 0;
        uint64_t startsBefore = 0;
    };

    // The document's next bytes, in pieces of any size.
    void bytes(std::string_view piece) noexcept;
    // Some byte read so far does not qualify.
    bool failed() const { return failed_; }
    // The whole document read qualifies.
    bool qualifies() const { return !failed_ && state_ == State::AfterRoot && lineEnds_ == 1; }
    // One tag in every mebibyte or so, for finding an element without reading from the start.
    const std::vector<Mark>& marks() const { return marks_; }

  private:
    bool addMark(uint64_t at, uint64_t startsBefore) noexcept;
    enum class State : uint8_t {
        Declaration,
        Between,  // after a tag
        Open,     // after a '<'
        StartName,
        EndName,
        Text,
        Reference,  // after a '&'
        AfterRoot,
    };
    void fail() { failed_ = true; }
    void open(uint64_t at);

    State state_ = State::Declaration;
    bool failed_ = false;
    bool afterStartTag_ = false;  // the last tag is a start tag
    bool afterText_ = false;      // a text ends at the '<' read
    uint64_t at_ = 0;             // bytes read
    size_t declared_ = 0;         // bytes of the declaration matched
    uint64_t depth_ = 0;
    uint64_t starts_ = 0;
    char reference_[4] = {};
    size_t tagBytes_ = 0;  // of the tag read now, after "<" or "</"
    char last_ = 0;        // its last byte read, and the one before
    char before_ = 0;
    size_t referenced_ = 0;
    size_t lineEnds_ = 0;
    uint64_t nextMark_ = 0;
    std::vector<Mark> marks_;
};

// Scans the file open at fd, of size bytes, read at its offsets, to its end; sets failed when a
// byte does not qualify or a read fails. Gives up early when failed or giveUp is set or a stop
// is asked: a scan not to its end does not qualify. The bytes scanned are written at content
// as they go, unless it is -1; gives back how many are there.
uint64_t scanFile(int fd, uint64_t size, VerbatimScan& scan, std::atomic<bool>& failed,
                  const std::atomic<bool>& giveUp, platform::Progress progress,
                  int content = -1) noexcept;

enum class CopyEnd { Written, Failed, Stopped };

// Writes at content the document open at fd, of size bytes, which the scan found qualifying,
// with the content of each replaced element (counting start tags from 1, in order) replaced by
// its value, as ValueCopy writes it. Content may hold the document's first held bytes from its
// start, and what else follows them: those before the first change are kept, the rest goes.
// Failed, with errno set, when a read or write failed or the elements are not found as given;
// Stopped when a stop was asked.
CopyEnd writeVerbatimCopy(int fd, uint64_t size, const VerbatimScan& scan,
                          const std::vector<Replacement>& replacements, int content, uint64_t held,
                          platform::Progress progress);

}  // namespace velmora::values
