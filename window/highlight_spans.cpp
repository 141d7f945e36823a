#include "window/highlight_spans.h"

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
    auto isSpace = [](QChar c) { return c == u' '; };
    int start = firstNotIn(line, 0, isSpace);
    int end = lastNotIn(line, start, int(line.size()), isSpace);
    // A header is trimmed of spaces only; an entry of spaces and tabs.
    if (end - start >= 2 && line[start] == u'[' && line[end - 1] == u']')
        return {{start, end - start, SpanKind::Section}};
    start = firstNotIn(line, 0, isBlank);
    if (start == line.size())
        return {};
    if (line[start] == u';' || line[start] == u'#')
        return {{start, int(line.size()) - start, SpanKind::Comment}};
    qsizetype eq = line.indexOf(u'=', start);
    int nameEnd = lastNotIn(line, start, eq < 0 ? int(line.size()) : int(eq), isBlank);
    if (nameEnd == start)
        return {};
    return {{start, nameEnd - start, SpanKind::Key}};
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
