// A set's copy made of a document's own bytes against the copy written node by node, over every
// fixture document, the converted INI fixtures and documents a byte away from what Velmora
// writes: wherever the bytes qualify, the two are the same; a set stopped leaves the document.
#include "values/verbatim_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/modConvert.h"
#include "document/streaming/sax_reader.h"
#include "platform/progress.h"
#include "platform/unique_fd.h"
#include "support/fixtures.h"
#include "values/modGetSetXML.h"
#include "values/value_copy.h"
#include "values/value_search.h"

using namespace velmora::test;
using velmora::platform::UniqueFd;
using velmora::values::CopyEnd;
using velmora::values::Replacement;
using velmora::values::SetEnd;
using velmora::values::ValueChange;
using velmora::values::VerbatimScan;
namespace fs = std::filesystem;
namespace xml = velmora::xml;

namespace {

UniqueFd memoryFile(const std::string& bytes = {}) {
    UniqueFd fd(::memfd_create("verbatim-test", MFD_CLOEXEC));
    EXPECT_TRUE(fd);
    EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

std::string contentOf(int fd) {
    std::string out;
    char buf[1 << 16];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// The scan of the bytes given in pieces of the size.
VerbatimScan scanned(const std::string& bytes, size_t piece) {
    VerbatimScan scan;
    for (size_t at = 0; at < bytes.size(); at += piece)
        scan.bytes(std::string_view(bytes).substr(at, piece));
    return scan;
}

// The replacements a set makes, found as a set finds them; none when a Value is not there.
std::optional<std::vector<Replacement>> found(const std::string& bytes,
                                              const std::vector<ValueChange>& changes) {
    std::vector<Replacement> wanted;
    for (const ValueChange& c : changes) {
        UniqueFd doc = memoryFile(bytes);
        velmora::values::ValueSearch search(c.section, c.key, true);
        xml::ReadOutcome read = xml::readDocument(doc.get(), "doc", search, xml::Blanks::Dropped);
        auto result = search.result();
        if (read.end != xml::ReadEnd::WellFormed ||
            result.kind != velmora::values::SearchResult::Kind::Found)
            return std::nullopt;
        auto same = std::find_if(wanted.begin(), wanted.end(), [&](const Replacement& r) {
            return r.element == result.valueElement;
        });
        if (same != wanted.end())
            same->value = c.value;  // the later change of a key wins
        else
            wanted.push_back({result.valueElement, c.value});
    }
    std::sort(wanted.begin(), wanted.end(),
              [](const Replacement& a, const Replacement& b) { return a.element < b.element; });
    return wanted;
}

// The copy written node by node, as a set writes it for every document.
std::string nodeByNode(const std::string& bytes, const std::vector<Replacement>& wanted) {
    UniqueFd doc = memoryFile(bytes);
    UniqueFd out = memoryFile();
    velmora::values::ValueCopy copy(out.get(), wanted);
    xml::readDocument(doc.get(), "doc", copy, xml::Blanks::Dropped);
    EXPECT_TRUE(copy.finish());
    return contentOf(out.get());
}

// The copy of the document's own bytes, made where its first held bytes (and more) are already.
std::string verbatim(const std::string& bytes, const VerbatimScan& scan,
                     const std::vector<Replacement>& wanted, size_t held = 0) {
    UniqueFd doc = memoryFile(bytes);
    UniqueFd out = memoryFile(bytes.substr(0, held) + (held ? "left over" : ""));
    ::lseek(out.get(), 0, SEEK_END);
    EXPECT_EQ(velmora::values::writeVerbatimCopy(doc.get(), bytes.size(), scan, wanted, out.get(),
                                                 held, {}),
              CopyEnd::Written);
    return contentOf(out.get());
}

struct Document {
    std::string name;
    std::string bytes;
    bool written = false;  // by Velmora: it must qualify
};

std::string wrap(const std::string& keys) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList><Count>1</Count>"
           "<Section><Name>A</Name><KeyList><Count>2</Count>" +
           keys + "</KeyList></Section></SectionList></INISchema>\n";
}

// Documents a byte or two from one Velmora writes, each of which the node-by-node copy writes
// otherwise, or the same.
std::vector<Document> nearlyWritten() {
    std::string tail = "<Key><Name>j</Name><Value>w</Value></Key>";
    auto with = [&](const std::string& value) {
        return wrap("<Key><Name>k</Name>" + value + "</Key>" + tail);
    };
    std::string plain = with("<Value>v</Value>");
    std::string lineBefore = plain;
    lineBefore.insert(lineBefore.find('\n'), "\n");
    return {
        {"plain", plain, true},
        {"an element written open and closed", with("<Value></Value>")},
        {"an empty element", with("<Value/>"), true},
        {"the escapes the copy writes", with("<Value>a&amp;b&lt;c&gt;d&#13;e\"f'g</Value>"), true},
        {"a character reference", with("<Value>&#65;</Value>")},
        {"a hexadecimal reference for a line end", with("<Value>&#xD;</Value>")},
        {"a quote written as a reference", with("<Value>&quot;</Value>")},
        {"a reference too long", with("<Value>&ampx;</Value>")},
        {"a greater-than sign as it is", with("<Value>a>b</Value>")},
        {"a carriage return as it is", with("<Value>a\rb</Value>")},
        {"a carriage return and line feed", with("<Value>a\r\nb</Value>")},
        {"a line feed and a tab", with("<Value>a\n\tb</Value>"), true},
        {"white space only in a value", with("<Value> \n </Value>"), true},
        {"white space in a start tag", with("<Value >v</Value>")},
        {"white space in an end tag", with("<Value>v</Value >")},
        {"white space in an empty element", with("<Value />")},
        {"white space beside an element", with("<Value>v</Value> ")},
        {"a line between elements", with("\n<Value>v</Value>")},
        {"text beside an element", with("x<Value>v</Value>")},
        {"a comment", with("<Value>v<!--c--></Value>")},
        {"an instruction", with("<Value><?p d?>v</Value>")},
        {"CDATA", with("<Value><![CDATA[v]]></Value>")},
        {"a Value holding elements", with("<Value><b>x</b><c/></Value>"), true},
        {"an attribute", with("<Value a=\"1\">v</Value>")},
        {"no line after the root", plain.substr(0, plain.size() - 1)},
        {"two lines after the root", plain + "\n"},
        {"a space after the root", plain + " "},
        {"another declaration",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + plain.substr(plain.find('\n'))},
        {"a byte order mark", "\xEF\xBB\xBF" + plain},
        {"a line before the root", lineBefore},
        {"non-ASCII text", with("<Value>\xC3\xA9\xE2\x82\xAC</Value>"), true},
    };
}

std::vector<Document> corpus() {
    std::vector<Document> docs = nearlyWritten();
    for (const auto& entry : fs::directory_iterator(fixture("xml")))
        docs.push_back({"xml/" + entry.path().filename().string(), readBytes(entry.path())});
    ScratchDir dir;
    for (const auto& entry : fs::directory_iterator(fixture("ini"))) {
        std::string out = dir.file("converted.xml");
        if (modConvert::Convert_INI_To_XML(entry.path().string(), out))
            continue;
        docs.push_back({"converted ini/" + entry.path().filename().string(), readBytes(out), true});
    }
    return docs;
}

// The sections and keys of a document in order, read by the search's own rules: the first,
// middle and last of each are tried.
std::vector<std::pair<std::string, std::string>> keysOf(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> keys;
    size_t at = 0;
    std::string section;
    while ((at = bytes.find('<', at)) != std::string::npos) {
        auto nameAfter = [&](const std::string& tag) -> std::optional<std::string> {
            if (bytes.compare(at, tag.size(), tag) != 0)
                return std::nullopt;
            size_t start = at + tag.size();
            if (bytes.compare(start, 6, "<Name>") != 0)
                return std::nullopt;
            size_t end = bytes.find("</Name>", start + 6);
            if (end == std::string::npos)
                return std::nullopt;
            return bytes.substr(start + 6, end - start - 6);
        };
        if (auto s = nameAfter("<Section>"))
            section = *s;
        else if (auto k = nameAfter("<Key>"))
            keys.emplace_back(section, *k);
        ++at;
    }
    return keys;
}

std::vector<std::vector<ValueChange>> editsOf(const std::string& bytes) {
    auto keys = keysOf(bytes);
    if (keys.empty())
        return {};
    auto first = keys.front(), middle = keys[keys.size() / 2], last = keys.back();
    const std::string escapes = "a&b<c>d\re\"f'g\nh";
    return {
        {{first.first, first.second, "changed"}},
        {{middle.first, middle.second, escapes}},
        {{last.first, last.second, ""}},
        {{last.first, last.second, "x"},
         {first.first, first.second, ""},
         {middle.first, middle.second, escapes}},
        {{middle.first, middle.second, "once"}, {middle.first, middle.second, "twice"}},
    };
}

TEST(VerbatimCopy, IsTheNodeByNodeCopyWhereverTheBytesQualify) {
    size_t compared = 0;
    for (const Document& doc : corpus()) {
        SCOPED_TRACE(doc.name);
        VerbatimScan whole = scanned(doc.bytes, doc.bytes.size() + 1);
        EXPECT_TRUE(!doc.written || whole.qualifies());
        // A piece may end anywhere: in a tag, a reference, the declaration.
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4000)})
            EXPECT_EQ(scanned(doc.bytes, piece).qualifies(), whole.qualifies()) << piece;
        if (!whole.qualifies())
            continue;
        for (const auto& edit : editsOf(doc.bytes)) {
            std::optional<std::vector<Replacement>> wanted = found(doc.bytes, edit);
            if (!wanted)
                continue;
            SCOPED_TRACE(edit.front().section + "/" + edit.front().key);
            EXPECT_EQ(verbatim(doc.bytes, whole, *wanted), nodeByNode(doc.bytes, *wanted));
            // The set itself, through the writer.
            ScratchDir dir;
            std::string path = dir.file("doc.xml");
            writeBytes(path, doc.bytes);
            EXPECT_EQ(
                velmora::values::setValues(path, edit).end,
                nodeByNode(doc.bytes, *wanted) == doc.bytes ? SetEnd::Unchanged : SetEnd::Written);
            EXPECT_EQ(readBytes(path), nodeByNode(doc.bytes, *wanted));
            ++compared;
        }
    }
    EXPECT_GT(compared, 40u);
}

// A document long enough that its pass and copy take many pieces, written as Velmora writes it.
std::string longDocument(size_t keys) {
    std::string body;
    for (size_t i = 0; i < keys; ++i)
        body += "<Key><Name>k" + std::to_string(i) + "</Name><Value>value of key " +
                std::to_string(i) + "</Value></Key>";
    return wrap(body);
}

TEST(VerbatimCopy, FindsElementsFromTheMarksOfALongDocument) {
    std::string doc = longDocument(200000);
    VerbatimScan scan = scanned(doc, 4000);
    ASSERT_TRUE(scan.qualifies());
    EXPECT_GT(scan.marks().size(), 4u);
    std::vector<ValueChange> edit = {
        {"A", "k0", "first"}, {"A", "k100000", "a<b"}, {"A", "k199999", ""}, {"A", "k150000", "x"}};
    std::optional<std::vector<Replacement>> wanted = found(doc, edit);
    ASSERT_TRUE(wanted);
    // The bytes the scan wrote before it, all or some of them, with more after them.
    for (size_t held : {size_t(0), size_t(1), doc.size() / 2, doc.size()})
        EXPECT_EQ(verbatim(doc, scan, *wanted, held), nodeByNode(doc, *wanted)) << held;
}

// A Value that holds elements, then another changed after it: each lands on its own Value, in
// the copy of its own bytes and in the one written node by node (for a laid-out document).
TEST(SetValues, AValueHoldingElementsLeavesTheNextOneItsOwn) {
    std::string written = wrap(
        "<Key><Name>k</Name><Value><b>x</b><c/></Value></Key><Key><Name>j</Name><Value>w</Value>"
        "</Key>");
    std::string laidOut = written;
    laidOut.insert(laidOut.find("<SectionList>"), "\n  ");
    for (const std::string& doc : {written, laidOut}) {
        ScratchDir dir;
        std::string path = dir.file("doc.xml");
        writeBytes(path, doc);
        EXPECT_EQ(velmora::values::setValues(path, {{"A", "k", "1"}, {"A", "j", "2"}}).end,
                  SetEnd::Written);
        EXPECT_EQ(modGetSetXML::Get_XML_Value(path, "A", "k"), "1");
        EXPECT_EQ(modGetSetXML::Get_XML_Value(path, "A", "j"), "2");
    }
}

// A document Velmora wrote, one laid out (copied node by node) and one with a document type
// (read as a tree): each way of a set.
std::vector<std::pair<std::string, std::string>> everyWay() {
    std::string written = longDocument(20000);
    std::string laidOut = written;
    laidOut.insert(laidOut.find("<SectionList>"), "\n  ");
    std::string typed = written;
    typed.insert(typed.find('\n') + 1, "<!DOCTYPE INISchema>\n");
    return {{"written", written}, {"laid out", laidOut}, {"with a document type", typed}};
}

struct Watched {
    ScratchDir dir;
    std::string path;
    std::string bytes;
    fs::file_time_type time;
    explicit Watched(const std::string& doc) : path(dir.file("doc.xml")), bytes(doc) {
        writeBytes(path, bytes);
        time = fs::last_write_time(path) - std::chrono::hours(24);
        fs::last_write_time(path, time);
    }
    bool untouched() const {
        size_t files = static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
        return readBytes(path) == bytes && fs::last_write_time(path) == time && files == 1;
    }
};

TEST(SetValues, AStopAskedLeavesTheDocumentAsItWasAndSaysStopped) {
    for (const auto& [name, doc] : everyWay()) {
        SCOPED_TRACE(name);
        Watched file(doc);
        velmora::platform::WorkProgress shared;
        shared.requestStop();
        velmora::platform::Progress progress(shared);
        EXPECT_EQ(velmora::values::setValues(file.path, {{"A", "k5", "new"}}, {}, progress).end,
                  SetEnd::Stopped);
        EXPECT_EQ(velmora::values::setValueWatched(file.path, "A", "k5", "new", progress).end,
                  SetEnd::Stopped);
        EXPECT_FALSE(modGetSetXML::Set_XML_Value(file.path, "A", "k5", "new", {}, progress));
        EXPECT_TRUE(file.untouched());
    }
}

TEST(SetValues, AStopAskedDuringThePassEndsIt) {
    Watched file(longDocument(400000));
    velmora::platform::WorkProgress shared;
    std::atomic<bool> over = false;
    // Asked once a mebibyte is read: long before the end of the document's 20.
    std::thread watcher([&] {
        while (!over && shared.done() < (1u << 20)) std::this_thread::yield();
        shared.requestStop();
    });
    SetEnd end = velmora::values::setValues(file.path, {{"A", "k399999", "new"}}, {},
                                            velmora::platform::Progress(shared))
                     .end;
    over = true;
    watcher.join();
    EXPECT_EQ(end, SetEnd::Stopped);
    EXPECT_LT(shared.done(), shared.total());
    EXPECT_TRUE(file.untouched());
}

TEST(SetValues, CountsTheBytesOfTheDocumentRead) {
    for (const auto& [name, doc] : everyWay()) {
        if (name == "with a document type")
            continue;  // the tree's read counts none
        SCOPED_TRACE(name);
        Watched file(doc);
        velmora::platform::WorkProgress shared;
        EXPECT_EQ(velmora::values::setValues(file.path, {{"A", "k5", "new"}}, {},
                                             velmora::platform::Progress(shared))
                      .end,
                  SetEnd::Written);
        EXPECT_STREQ(shared.stage(), "Setting the value");
        EXPECT_EQ(shared.total(), doc.size());
        EXPECT_EQ(shared.done(), doc.size());
    }
}

}  // namespace
