// The conversion watched: the quick count of the first pass against the count of every line,
// the progress of both passes, and a stop asked for wherever the work is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/ini_survey.h"
#include "conversion/modConvert.h"
#include "ini/ini_source.h"
#include "platform/progress.h"
#include "support/fixtures.h"

using namespace velmora::test;
using modConvert::ConvertEnd;
using velmora::platform::LockWait;
using velmora::platform::Progress;
using velmora::platform::WorkProgress;

namespace {

constexpr std::string_view kReading = "Reading the INI file";
constexpr std::string_view kWriting = "Writing the document";

// Lines of every shape the two counts tell apart, in an order that a fixed seed mixes, so that
// the pieces the file is read in end anywhere in a line, between a CR and its LF, and in the
// middle of a section too large to hold.
std::string mixedLines(size_t bytes) {
    const std::vector<std::string> shapes = {"[S]",
                                             "  [ spaced ]  ",
                                             "\t[tab led]",
                                             "[tab after]\t",
                                             "[",
                                             "[]",
                                             "]",
                                             "k=v",
                                             " k = v ",
                                             "\tk\t=\tv\t",
                                             "bare",
                                             "=",
                                             "; c",
                                             "# c",
                                             "  ;c",
                                             "",
                                             " \t ",
                                             "[x] ; c",
                                             "a=[b]",
                                             "name=" + std::string(300, 'v'),
                                             "caf\xC3\xA9=\xE2\x82\xAC"};
    const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
    std::string s;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    while (s.size() < bytes) {
        const uint32_t r = next();
        if (r % 997 == 0) {
            // A section of many short keys: held it would take more than the writer holds.
            s += "[many]\n";
            for (int i = 0; i < 20000; ++i) s += "k" + std::to_string(i) + "=" + "\n";
            continue;
        }
        s += shapes[r % shapes.size()] + ends[next() % ends.size()];
    }
    return s;
}

// What a survey gives, or the refusal it throws.
std::string surveyed(const std::function<std::optional<velmora::conversion::Survey>()>& survey) {
    try {
        std::optional<velmora::conversion::Survey> s = survey();
        if (!s)
            return "stopped";
        std::string out = std::to_string(static_cast<int>(s->encoding)) + " " +
                          std::to_string(s->sections) + " sections; large:";
        for (const auto& l : s->large)
            out += " " + std::to_string(l.index) + "/" + std::to_string(l.keys);
        return out;
    } catch (const velmora::Error& e) {
        return "refused: " + e.description();
    }
}

TEST(ConvertWatched, TheQuickCountIsTheCountOfEveryLine) {
    std::vector<std::string> paths;
    for (const auto& f : std::filesystem::directory_iterator(fixture("ini")))
        paths.push_back(f.path().string());
    ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> made = {
        {"mixed.ini", mixedLines(3'500'000)},
        {"mixed-then-not-utf8.ini", mixedLines(1'500'000) + "k=\xE9\n"},
        {"mixed-then-control.ini", mixedLines(1'500'000) + "[A]\nk=\x01\n"},
        {"a line longer than a name may be.ini",
         "[A]\nk=" + std::string(10'000'001, 'v') + "\n[B]\nj=w\n"},
    };
    for (const auto& [name, bytes] : made) {
        writeBytes(dir.file(name), bytes);
        paths.push_back(dir.file(name));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        velmora::ini::IniSource source(path);
        const std::string quick = surveyed([&] { return velmora::conversion::surveyIni(source); });
        const std::string every = surveyed(
            [&] { return velmora::conversion::surveyEveryLine(source, source.guess().encoding); });
        EXPECT_EQ(quick, every);
    }
}

// Holds a file's exclusive lock until let go of.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { letGo(); }
    void letGo() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// A wait that calls then as soon as it waits for a lock.
LockWait waitThen(std::function<void(const std::string&)> then) {
    LockWait wait;
    wait.tellAfter = std::chrono::milliseconds(0);
    wait.onWaiting = std::move(then);
    return wait;
}

struct Seen {
    std::string stage;
    uint64_t done = 0;
};

Seen seen(const WorkProgress& p) {
    return {p.stage(), p.done()};
}

TEST(ConvertWatched, ProgressCountsTheBytesOfTheFileInBothPasses) {
    ScratchDir dir;
    // A byte order mark is of the file too.
    const std::string ini = dir.file("in.ini");
    writeBytes(ini, "\xEF\xBB\xBF" + mixedLines(2'500'000));
    const uint64_t size = std::filesystem::file_size(ini);
    const std::string xml = dir.file("out.xml");
    writeBytes(xml, "previous");
    HeldLock target(xml);
    WorkProgress progress;
    Seen afterReading;
    LockWait wait = waitThen([&](const std::string&) {
        afterReading = seen(progress);
        target.letGo();
    });
    modConvert::ConvertResult result =
        modConvert::convertWatched(ini, xml, wait, Progress(progress));
    ASSERT_EQ(result.end, ConvertEnd::Saved) << (result.error ? result.error->description() : "");
    EXPECT_EQ(afterReading.stage, kReading);
    EXPECT_EQ(afterReading.done, size);
    EXPECT_EQ(std::string(progress.stage()), kWriting);
    EXPECT_EQ(progress.done(), size);
    EXPECT_EQ(progress.total(), size);
    // The watched form writes what the unwatched one does.
    const std::string again = dir.file("again.xml");
    ASSERT_FALSE(modConvert::Convert_INI_To_XML(ini, again));
    EXPECT_EQ(readBytes(xml), readBytes(again));
}

TEST(ConvertWatched, AStopAskedForEndsTheWorkWhereverItIsAndLeavesNothing) {
    ScratchDir dir;
    const std::string ini = dir.file("in.ini");
    writeBytes(ini, mixedLines(3'000'000));
    const uint64_t size = std::filesystem::file_size(ini);
    const std::string xml = dir.file("out.xml");
    auto expectStopped = [](const modConvert::ConvertResult& r) {
        EXPECT_EQ(r.end, ConvertEnd::Stopped);
        EXPECT_FALSE(r.error) << r.error->description();
    };
    {
        SCOPED_TRACE("asked before the start, of a file with nothing to read");
        writeBytes(dir.file("empty.ini"), "");
        WorkProgress progress;
        progress.requestStop();
        expectStopped(
            modConvert::convertWatched(dir.file("empty.ini"), xml, {}, Progress(progress)));
        EXPECT_FALSE(std::filesystem::exists(xml));
    }
    {
        SCOPED_TRACE("asked while the INI file's lock is waited for: the first pass stops");
        HeldLock source(ini);
        WorkProgress progress;
        LockWait wait = waitThen([&](const std::string&) {
            progress.requestStop();
            source.letGo();
        });
        expectStopped(modConvert::convertWatched(ini, xml, wait, Progress(progress)));
        EXPECT_EQ(std::string(progress.stage()), kReading);
        EXPECT_LE(progress.done(), velmora::ini::kBlockSize);
        EXPECT_FALSE(std::filesystem::exists(xml));
    }
    {
        SCOPED_TRACE("asked while the document's lock is waited for: the second pass stops");
        writeBytes(xml, "previous");
        HeldLock target(xml);
        WorkProgress progress;
        LockWait wait = waitThen([&](const std::string&) {
            progress.requestStop();
            target.letGo();
        });
        expectStopped(modConvert::convertWatched(ini, xml, wait, Progress(progress)));
        EXPECT_EQ(std::string(progress.stage()), kWriting);
        EXPECT_LE(progress.done(), velmora::ini::kBlockSize);
        EXPECT_EQ(readBytes(xml), "previous");
        std::vector<std::string> left;
        for (const auto& f : std::filesystem::directory_iterator(dir.path()))
            left.push_back(f.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"empty.ini", "in.ini", "out.xml"}));
    }
    {
        SCOPED_TRACE("asked by a reader of the document once its first bytes came");
        const std::string fifo = dir.file("pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Open for both, so that the writer finds a reader and the reader never waits for one.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        WorkProgress progress;
        std::atomic<bool> ended{false};
        std::thread reader([&] {
            char buf[1 << 16];
            size_t got = 0;
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) {
                    if (ended)
                        break;
                    continue;
                }
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                if (got == 0)
                    progress.requestStop();
                got += static_cast<size_t>(n);
            }
        });
        modConvert::ConvertResult r = modConvert::convertWatched(ini, fifo, {}, Progress(progress));
        ended = true;
        reader.join();
        ::close(fd);
        expectStopped(r);
        EXPECT_EQ(std::string(progress.stage()), kWriting);
        EXPECT_LT(progress.done(), size);
    }
}

}  // namespace
