/*
 * Feeds one small document to a handler that throws at a chosen event, and checks how the read
 * ends. The handler records an event before it throws, so the last name in seen shows whether
 * anything was delivered after the failure. An exception must leave readText or readDocument with
 * its own type and contents, except std::bad_alloc, which comes back as an end value. Both text in
 * memory and an open file are read.
 */
#include "document/streaming/sax_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora::xml;
using velmora::Error;
using velmora::test::ScratchDir;

namespace {

// Names each event as it comes and fails at the one named, with what fail throws.
class FailingHandler : public SaxHandler {
  public:
    FailingHandler(std::string at, std::function<void()> fail)
        : at_(std::move(at)), fail_(std::move(fail)) {}

    // The first character tells the kinds apart: the start of b is \"<b\" and the text x is
    // \"'x\". An end tag carries no element name, so failing at \"/\" means the first one, that of
    // b, after <a, <b and 'x.
    void startElement(const StartTag& tag) override { event("<" + std::string(tag.name)); }
    void endElement() override { event("/"); }
    void text(std::string_view piece) override { event("'" + std::string(piece)); }
    void cdata(std::string_view) override { event("cdata"); }
    void comment(std::string_view) override { event("!"); }
    void instruction(std::string_view, std::optional<std::string_view>) override { event("?"); }

    std::vector<std::string> seen;

  private:
    void event(std::string name) {
        seen.push_back(name);
        // The whole name must match, and the handler fails at the first event that does.
        if (name == at_)
            fail_();
    }
    std::string at_;
    std::function<void()> fail_;
};

// The blank between the comment and the instruction is held and given as text only when the
// instruction comes, from another path than the text event itself.
constexpr const char* kDocument = "<a><b>x</b><!--c--> <?p d?><![CDATA[y]]></a>";

// Not derived from std::exception, so a reader that caught only standard exceptions would not
// carry it through.
struct OwnFailure {
    int code;
};

void throwError() {
    throw Error(EIO, "the handler's own failure");
}

}  // namespace

TEST(SaxReader, AHandlersErrorEndsTheReadAndIsThrownOnAsItself) {
    struct Case {
        const char* at;
        Blanks blanks;
    };
    // The blank text is expected even with Blanks::Dropped, because it stands beside a comment and
    // an instruction. The modes are mixed so that failures are met under both.
    const Case cases[] = {
        {"<b", Blanks::Kept},   {"'x", Blanks::Kept},   {"' ", Blanks::Dropped},
        {"!", Blanks::Kept},    {"?", Blanks::Dropped}, {"cdata", Blanks::Kept},
        {"/", Blanks::Dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        FailingHandler handler(c.at, throwError);
        try {
            readText(kDocument, handler, c.blanks);
            ADD_FAILURE() << "the read ended without the handler's error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), EIO);
            EXPECT_EQ(e.description(), "the handler's own failure");
        }
        // Stops the test before back() is called on an empty vector, which would be undefined.
        ASSERT_FALSE(handler.seen.empty());
        EXPECT_EQ(handler.seen.back(), c.at) << "an event came after the failure";
    }
}

TEST(SaxReader, AFailureOfAnyTypeKeepsItsTypeAlsoFromAFile) {
    ScratchDir dir;
    velmora::test::writeBytes(dir.file("d.xml"), kDocument);
    int fd = ::open(dir.file("d.xml").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FailingHandler handler("!", [] { throw OwnFailure{7}; });
    try {
        // The descriptor stays the test's own to close, also after the read has ended by an
        // exception.
        readDocument(fd, dir.file("d.xml"), handler, Blanks::Dropped);
        ADD_FAILURE() << "the read ended without the handler's failure";
    } catch (const OwnFailure& f) {
        EXPECT_EQ(f.code, 7);
    }
    ::close(fd);

    // The parser is left fit for the next read.
    FailingHandler next("none", [] {});
    EXPECT_EQ(readText(kDocument, next, Blanks::Kept).end, ReadEnd::WellFormed);
}

TEST(SaxReader, AHandlerOutOfMemoryEndsTheReadAsOutOfMemory) {
    FailingHandler handler("'x", [] { throw std::bad_alloc(); });
    // Here nothing is thrown to the caller: the handler's bad_alloc becomes the same result that a
    // shortage of memory in the reader would give.
    EXPECT_EQ(readText(kDocument, handler, Blanks::Kept).end, ReadEnd::OutOfMemory);
    EXPECT_EQ(handler.seen.back(), "'x");
}
