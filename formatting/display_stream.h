// The XML view's text of a document file, made and handed on in pieces: the file read, decoded,
// given CR LF line ends, laid out for reading and relabelled on the way, in a few MiB of memory
// whatever its size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formatting/pretty_print.h"
#include "platform/file_lock.h"
#include "platform/progress.h"

namespace velmora::formatting {

// Where the text goes: UTF-8, in pieces that may split a character or a CR LF. After restart()
// the text begins again: what the sink was given before is void.
class ViewSink {
  public:
    virtual ~ViewSink() = default;
    virtual void append(std::string_view piece) = 0;
    virtual void restart() = 0;
};

// Whether a byte order mark that the file's declaration contradicts refuses it, as format has
// it, or is read by the mark, as the window reads the documents it converts.
enum class ContradictedMark { Refuses, Read };

enum class StreamEnd { Finished, Stopped };

struct StreamedView {
    StreamEnd end = StreamEnd::Finished;
    PrettyPrinted shown;  // when Finished
};

// How the file is read: a head that must tell how it is decoded (4 KiB at least), then pieces
// of this size. Smaller ones are for tests.
struct ReadPieces {
    size_t head = size_t(64) << 10;
    size_t piece = size_t(1) << 20;
};

// Gives sink the text that viewOfFile and then showFormattedXml leave in a view (with the file's
// byte order mark refusal when mark says it refuses), and tells what the formatting did. The file
// is read under a shared lock, waited for as wait says. A stop asked for ends it Stopped, the
// sink's text void.
// The file is held whole, as those two hold it, when it is no regular file, UTF-16 or UTF-32, in
// a legacy encoding its declaration names, or has a declaration without an end in its head, and
// when the layout needs libxslt's tree: a document type declaration, more than elements and
// text, another stylesheet or none.
// Throws velmora::Error when the file cannot be read or stays locked; running out of memory
// when the text is given unformatted throws std::bad_alloc.
StreamedView streamFormattedView(const std::string& path, const std::string& programDir,
                                 ViewSink& sink, ContradictedMark mark = ContradictedMark::Refuses,
                                 const platform::LockWait& wait = {},
                                 platform::Progress progress = {});

// The same for a file already open for reading, from its current offset; path names it.
StreamedView streamFormattedDescriptor(int fd, const std::string& path,
                                       const std::string& programDir, ViewSink& sink,
                                       ContradictedMark mark = ContradictedMark::Refuses,
                                       platform::Progress progress = {}, ReadPieces pieces = {});

}  // namespace velmora::formatting
