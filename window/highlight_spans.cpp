#include "window/highlight_spans.h"

#include "ini/line_kind.h"

namespace velmora::window {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

int firstNotIn(QStringView s, int from, bool (*skip)(QChar)) {
    while (from < s.size() && skip(s[from])) ++from;
    return from;
}

// One past the last character before end that skip does not match, or from.
int lastNotIn(QStringView s, int from, int end, bool (*skip)(QChar)) {
    while (end > from && skip(s[end - 1])) --end;
    return end;
}

// The position after the first match of what at or after from, or the line's end.
int endOf(QStringView line, int from, QStringView what) {
    qsizetype at = line.indexOf(what, from);
    return at < 0 ? int(line.size()) : int(at + what.size());
}

}  // namespace

std::vector<Span> iniSpans(QStringView line) {
    // The converter's own reading of a line, so that a header, entry or comment is coloured as it
    // is converted; the line is read alone, so an entry above the first header is coloured too.
    const ini::LineShape s =
        ini::classifyLine(std::u16string_view(line.utf16(), size_t(line.size())));
    const int start = int(s.start);
    switch (s.kind) {
        case ini::LineKind::Header:
            return {{start, int(s.end) - start, SpanKind::Section}};
        case ini::LineKind::Comment:
            return {{start, int(s.end) - start, SpanKind::Comment}};
        case ini::LineKind::Entry:
            if (s.keyEnd > s.start)
                return {{start, int(s.keyEnd) - start, SpanKind::Key}};
            return {};
        case ini::LineKind::Blank:
            return {};
    }
    return {};
}

std::vector<Span> xmlSpans(QStringView line) {
    std::vector<Span> spans;
    int at = 0;
    const int size = int(line.size());
    while (at < size) {
        if (line[at] != u'<') {
            int next = int(line.indexOf(u'<', at));
            if (next < 0)
                next = size;
            int start = firstNotIn(line, at, isBlank);
            int end = lastNotIn(line, start, next, isBlank);
            if (end > start)
                spans.push_back({start, end - start, SpanKind::Text});
            at = next;
            continue;
        }
        QStringView rest = line.sliced(at);
        int end;
        SpanKind kind = SpanKind::Tag;
        if (rest.startsWith(u"<?")) {
            end = endOf(line, at + 2, u"?>");
            kind = SpanKind::Declaration;
        } else if (rest.startsWith(u"<!--")) {
            end = endOf(line, at + 4, u"-->");
            kind = SpanKind::Comment;
        } else if (rest.startsWith(u"<![CDATA[")) {
            end = endOf(line, at + 9, u"]]>");
            kind = SpanKind::Text;
        } else {
            end = endOf(line, at + 1, u">");
        }
        spans.push_back({at, end - at, kind});
        at = end;
    }
    return spans;
}

}  // namespace velmora::window
