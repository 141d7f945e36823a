#include "formatting/display_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formatting/display_step.h"
#include "platform/error.h"
#include "platform/progress.h"
#include "platform/unique_fd.h"
#include "support/fixtures.h"
#include "support/same_text.h"

using namespace velmora::test;
namespace formatting = velmora::formatting;
using formatting::ContradictedMark;
using formatting::PrettyPrintOutcome;
using formatting::ReadPieces;
using formatting::StreamEnd;

namespace {

struct Shown {
    std::string text;
    formatting::PrettyPrinted shown;
};

// What the view holds after it is filled from the file and formatted in memory.
Shown inMemory(const std::string& path, const std::string& programDir, ContradictedMark mark) {
    formatting::FileView file = formatting::viewOfFile(path);
    formatting::StringXmlView view(std::move(file.text));
    std::optional<velmora::xml::Refusal> refused;
    if (mark == ContradictedMark::Refuses)
        refused = file.refusal;
    formatting::PrettyPrinted shown = formatting::showFormattedXml(view, programDir, refused);
    return {view.text(), shown};
}

// A sink as the view's builder: a restart voids what it has. It may ask a stop once it has
// been given something, and notes how far the read had come then.
class TextSink : public formatting::ViewSink {
  public:
    explicit TextSink(velmora::platform::WorkProgress* work = nullptr) : work_(work) {}
    void append(std::string_view piece) override {
        text += piece;
        if (work_ && !readAtFirst) {
            readAtFirst = work_->done();
            work_->requestStop();
        }
    }
    void restart() override { text.clear(); }
    std::string text;
    std::optional<uint64_t> readAtFirst;

  private:
    velmora::platform::WorkProgress* work_;
};

formatting::StreamedView stream(const std::string& path, const std::string& programDir,
                                formatting::ViewSink& sink, ContradictedMark mark,
                                ReadPieces pieces, velmora::platform::Progress progress = {}) {
    velmora::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    return formatting::streamFormattedDescriptor(fd.get(), path, programDir, sink, mark, progress,
                                                 pieces);
}

// Odd sizes, so that pieces end inside characters, CR LF pairs and markup.
const std::vector<ReadPieces> kPieces = {{4096, 1}, {4096, 7}, {4096, 4093}, {}};

// Pieces for a document of which the layout hands on pieces before it ends.
const std::vector<ReadPieces> kLargerPieces = {{4096, 4093}, {4096, 65537}, {}};

void expectStreamedAsInMemory(const std::string& path, const std::string& programDir,
                              const std::string& what,
                              const std::vector<ReadPieces>& sizes = kPieces) {
    for (ContradictedMark mark : {ContradictedMark::Refuses, ContradictedMark::Read}) {
        Shown want = inMemory(path, programDir, mark);
        for (const ReadPieces& pieces : sizes) {
            TextSink sink;
            formatting::StreamedView got = stream(path, programDir, sink, mark, pieces);
            std::string where = what + ", pieces of " + std::to_string(pieces.piece);
            ASSERT_EQ(got.end, StreamEnd::Finished) << where;
            EXPECT_TRUE(sameText(sink.text, want.text)) << where;
            EXPECT_EQ(got.shown.outcome, want.shown.outcome) << where;
            EXPECT_EQ(got.shown.refusal.kind, want.shown.refusal.kind) << where;
            EXPECT_EQ(got.shown.refusal.reason, want.shown.refusal.reason) << where;
        }
    }
}

TEST(StreamFormattedView, GivesTheViewTextOfEveryFixture) {
    ScratchDir noStylesheet;
    ScratchDir otherStylesheet;
    writeBytes(otherStylesheet.file(formatting::kPrettyStylesheet),
               "<xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template match=\"/\">"
               "<Elements count=\"{count(//*)}\">A layout of the document by another stylesheet"
               "</Elements></xsl:template></xsl:stylesheet>");
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fixture(""))) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const std::string path = e.path().string();
        expectStreamedAsInMemory(path, programDir(), path);
        expectStreamedAsInMemory(path, noStylesheet.path().string(), path + " without pretty.xsl");
        expectStreamedAsInMemory(path, otherStylesheet.path().string(), path + " another layout");
    }
    EXPECT_GT(files, 20u);
}

// A section-list document of many lines, values of characters of every length in UTF-8.
std::string document(size_t sections, const std::string& lineEnd = "\n") {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd +
                       "<INISchema><SectionList><Count>" + std::to_string(sections) + "</Count>";
    for (size_t i = 0; i < sections; ++i)
        text += lineEnd + "<Section><Name>S" + std::to_string(i) +
                "</Name><KeyList><Count>1</Count><Key><Name>caf\xC3\xA9 \xE6\x97\xA5</Name>"
                "<Value> \xF0\x9F\x98\x80 &amp; x </Value><Value>  </Value></Key></KeyList>"
                "</Section>";
    return text + "</SectionList></INISchema>" + lineEnd;
}

// The document with something put in before the last occurrence of a tag.
struct Late {
    explicit Late(std::string d) : doc(std::move(d)) {}
    std::string before(const std::string& tag, const std::string& what) const {
        return std::string(doc).insert(doc.rfind(tag), what);
    }
    std::string doc;
};

struct BytesCase {
    const char* what;
    std::string bytes;
};

TEST(StreamFormattedView, GivesTheViewTextWhereverThePiecesEnd) {
    const std::string doc = document(60);
    const std::string spaces(5000, ' ');
    Late late(doc);
    const std::vector<BytesCase> cases = {
        {"a document", doc},
        {"CR LF line ends", document(60, "\r\n")},
        {"lone CR line ends", document(60, "\r")},
        {"CR LF line ends, not well-formed at its end", document(60, "\r\n") + "<"},
        {"lone CR line ends, not well-formed at its end", document(60, "\r") + "<"},
        {"no line end at its end", doc.substr(0, doc.size() - 1)},
        {"not well-formed at its end", doc.substr(0, doc.size() - 3)},
        {"a comment near its end", late.before("</Section>", "<!-- c -->")},
        {"text beside an element near its end", late.before("</Section>", "text")},
        {"an attribute near its end", late.before("</Section>", "<a b=\"1\"/>")},
        {"a Windows-1252 byte near its end", late.before("</Value>", "\xE9")},
        {"a character cut short at its end", doc + "\xE6\x97"},
        {"a NUL near its end", late.before("</Value>", std::string(1, '\0'))},
        {"a Ctrl-Z at its end", doc + "\x1A"},
        {"two Ctrl-Z at its end", doc + "\x1A\x1A"},
        {"a Ctrl-Z inside", late.before("</Value>", "\x1A")},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + doc},
        {"a byte order mark its declaration contradicts",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + doc.substr(38)},
        {"utf-16 named over UTF-8 bytes",
         "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + doc.substr(38)},
        {"utf-16 named, not well-formed",
         "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + doc.substr(38, 9000)},
        {"a declaration that ends past the head",
         "<?xml version=\"1.0\"" + spaces + "encoding=\"utf-16\"?>" + doc.substr(38)},
        {"a declaration that never ends", "<?xml version=\"1.0\" encoding=\"utf-16\"" + spaces},
        {"a legacy encoding named", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>" + doc.substr(38)},
        {"a document type", "<!DOCTYPE INISchema>" + doc.substr(39)},
        {"an output too short to show", "<R/>"},
        {"a short text", "<R>\xC3\xA9</R>"},
        {"blank only", "  \r\n\n "},
        {"empty", ""},
        {"UTF-16 with a byte order mark", std::string("\xFF\xFE<\0R\0/\0>\0", 10)},
    };
    ScratchDir dir;
    for (const BytesCase& c : cases) {
        writeBytes(dir.file("f.xml"), c.bytes);
        expectStreamedAsInMemory(dir.file("f.xml"), programDir(), c.what);
    }
}

// What the layout has handed on when it finds it must begin again is void.
TEST(StreamFormattedView, BeginsAgainAfterALayoutCutShort) {
    const std::string doc = document(3000, "\r\n");
    Late late(doc);
    const std::vector<BytesCase> cases = {
        {"a document", doc},
        {"not well-formed at its end", doc + "<"},
        {"a comment near its end", late.before("</Section>", "<!-- c -->")},
        {"text beside an element near its end", late.before("</Section>", "text")},
        {"a Windows-1252 byte near its end", late.before("</Value>", "\xE9")},
        {"a NUL near its end", late.before("</Value>", std::string(1, '\0'))},
    };
    ScratchDir dir;
    for (const BytesCase& c : cases) {
        writeBytes(dir.file("f.xml"), c.bytes);
        expectStreamedAsInMemory(dir.file("f.xml"), programDir(), c.what, kLargerPieces);
    }
}

// A stop asked while the layout is made ends it Stopped, whichever way the text is made; a text
// decoded otherwise is streamed too.
TEST(StreamFormattedView, AStopAskedEndsItStoppedWithTheTextVoid) {
    const std::string doc = document(6000);
    const std::vector<BytesCase> cases = {
        {"a document", doc},
        {"not well-formed at its end", doc.substr(0, doc.size() - 3)},
        {"a comment at its end", doc + "<!-- c -->"},
        {"a Windows-1252 byte at its end", doc + "\xE9"},
        {"a Windows-1252 byte at its start", std::string(doc).insert(doc.find("</Value>"), "\xE9")},
    };
    ScratchDir dir;
    for (const BytesCase& c : cases) {
        writeBytes(dir.file("f.xml"), c.bytes);
        velmora::platform::WorkProgress work;
        TextSink sink(&work);
        formatting::StreamedView got =
            stream(dir.file("f.xml"), programDir(), sink, ContradictedMark::Refuses, {4096, 8192},
                   velmora::platform::Progress(work));
        EXPECT_EQ(got.end, StreamEnd::Stopped) << c.what;
        ASSERT_TRUE(sink.readAtFirst) << c.what;
        // The layout reaches the sink long before the file is read through.
        EXPECT_LT(*sink.readAtFirst, c.bytes.size() / 2) << c.what;
    }
    // Asked before it begins, for a file held whole too.
    for (const std::string& bytes : {doc, std::string("\xFF\xFE<\0R\0/\0>\0", 10)}) {
        writeBytes(dir.file("f.xml"), bytes);
        velmora::platform::WorkProgress work;
        work.requestStop();
        TextSink sink;
        formatting::StreamedView got =
            stream(dir.file("f.xml"), programDir(), sink, ContradictedMark::Refuses, {},
                   velmora::platform::Progress(work));
        EXPECT_EQ(got.end, StreamEnd::Stopped);
    }
}

TEST(StreamFormattedView, TellsWhatItDoesAndHowFar) {
    const std::string doc = document(3000);
    ScratchDir dir;
    writeBytes(dir.file("f.xml"), doc);
    velmora::platform::WorkProgress work;
    TextSink sink;
    formatting::StreamedView got =
        stream(dir.file("f.xml"), programDir(), sink, ContradictedMark::Refuses, {},
               velmora::platform::Progress(work));
    EXPECT_EQ(got.shown.outcome, PrettyPrintOutcome::Shown);
    EXPECT_STREQ(work.stage(), "Laying out the document");
    EXPECT_EQ(work.total(), doc.size());
    EXPECT_EQ(work.done(), doc.size());
}

TEST(StreamFormattedView, AFileThatCannotBeReadThrows) {
    ScratchDir dir;
    TextSink sink;
    EXPECT_THROW(formatting::streamFormattedView(dir.file("missing.xml"), programDir(), sink),
                 velmora::Error);
}

}  // namespace
