// The text views' memory for a large text: an INI text into one view, a laid-out document into
// another, and the same document again, each read in pieces as a worker hands them over.
// usage: QT_QPA_PLATFORM=offscreen view_memory_bench INI LAID_OUT_TEXT
#include <malloc.h>

#include <QApplication>
#include <cstdio>
#include <fstream>
#include <string>
#include <type_traits>

#include "textview/view/plain_text_view.h"

namespace {

using velmora::textview::PlainTextView;
using velmora::textview::TextLines;
using velmora::textview::TextLinesBuilder;

// VmRSS and VmHWM of this process, in MB.
std::pair<long, long> residentMb() {
    std::ifstream status("/proc/self/status");
    long rss = 0, hwm = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            rss = std::stol(line.substr(6)) / 1024;
        else if (line.starts_with("VmHWM:"))
            hwm = std::stol(line.substr(6)) / 1024;
    }
    return {rss, hwm};
}

// The peak from here on is the step's own.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Builder>
TextLines readInPieces(const char* path, Builder builder) {
    std::ifstream in(path, std::ios::binary);
    std::string piece(size_t(1) << 20, '\0');
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
        builder.append(std::string_view(piece.data(), size_t(in.gcount())));
    return std::move(builder).finish();
}

// Built like the text it replaces, where the builder can share blocks.
template <typename Builder = TextLinesBuilder>
TextLines readLike(const char* path, const TextLines& like) {
    if constexpr (std::is_constructible_v<Builder, const TextLines&>)
        return readInPieces(path, Builder(like));
    else
        return readInPieces(path, Builder());
}

void report(const char* step) {
    QCoreApplication::processEvents();
    const auto [rss, hwm] = residentMb();
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%-30s resident %5ld MB, peak of the step %5ld MB, allocated %5zu MB\n", step, rss,
                hwm, (heap.uordblks + heap.hblkhd) >> 20);
    std::fflush(stdout);
    resetPeak();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: view_memory_bench INI LAID_OUT_TEXT\n");
        return 2;
    }
    PlainTextView ini, xml;
    ini.resize(800, 600);
    xml.resize(800, 600);
    ini.show();
    xml.show();
    report("two empty views");
    ini.adoptText(readInPieces(argv[1], TextLinesBuilder()));
    report("the INI text adopted");
    xml.adoptText(readLike(argv[2], xml.textLines()));
    report("the laid-out text adopted");
    xml.adoptText(readLike(argv[2], xml.textLines()));
    report("the same laid-out text again");
    // Read back as lines are read, until the view paints and lets go of what it does not show.
    size_t units = 0;
    for (int i = 0; i < xml.lineCount() / 10; ++i) units += size_t(xml.lineView(i).size());
    report("a tenth of its lines read");
    xml.viewport()->repaint();
    report("the view painted again");
    std::printf("lines: %d and %d (%zu characters read); undo: %s\n", ini.lineCount(),
                xml.lineCount(), units, xml.isUndoAvailable() ? "a step" : "none");
    // Kept in the scratch file, in the page cache or on disk rather than in this process.
    std::printf("in the scratch file: %zu MB and %zu MB\n", ini.textLines().spilledBytes() >> 20,
                xml.textLines().spilledBytes() >> 20);
    return 0;
}
