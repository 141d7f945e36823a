/*
 * Feeds pairs of in-memory texts to the unified diff writer and checks what it prints. Small cases
 * fix the exact bytes of the hunks, while the large text is checked only by counting hunks and
 * removed lines. Both go through one helper, which also checks the writer's return value against
 * its output.
 */
#include "platform/unified_diff.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using velmora::platform::TextLineSource;
using velmora::platform::writeUnifiedDiff;

std::string diffOf(const std::string& a, const std::string& b) {
    TextLineSource x(a), y(b);
    std::ostringstream out;
    bool differ = writeUnifiedDiff(x, y, {"a", "b"}, out);
    // The writer must report a difference exactly when it has written something.
    EXPECT_EQ(differ, !out.str().empty());
    return out.str();
}

// Both bounds are included, one number to a line; the cases use the numbers as line numbers.
std::string lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += std::to_string(i) + "\n";
    return s;
}

// Each expected text is what "diff -u a b" prints after its two header lines.
TEST(UnifiedDiff, WritesTheHunksDiffUWrites) {
    struct Case {
        const char* what;
        std::string before, after, hunks;
    } cases[] = {
        {"same lines", lines(1, 9), lines(1, 9), ""},
        {"a change at the start", lines(1, 9), "x\n" + lines(2, 9),
         "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n"},
        {"a change at the end", lines(1, 9), lines(1, 8) + "x\n",
         "@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+x\n"},
        {"changes six lines apart are one hunk", lines(1, 20),
         lines(1, 4) + "x\n" + lines(6, 11) + "y\n" + lines(13, 20),
         "@@ -2,14 +2,14 @@\n 2\n 3\n 4\n-5\n+x\n 6\n 7\n 8\n 9\n 10\n 11\n-12\n+y\n 13\n 14\n "
         "15\n"},
        {"changes seven lines apart are two", lines(1, 20),
         lines(1, 4) + "x\n" + lines(6, 12) + "y\n" + lines(14, 20),
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+x\n 6\n 7\n 8\n@@ -10,7 +10,7 @@\n 10\n 11\n "
         "12\n-13\n+y\n "
         "14\n 15\n 16\n"},
        {"lines added", lines(1, 6), lines(1, 3) + "x\ny\n" + lines(4, 6),
         "@@ -1,6 +1,8 @@\n 1\n 2\n 3\n+x\n+y\n 4\n 5\n 6\n"},
        {"lines removed", lines(1, 6), lines(1, 2) + lines(5, 6),
         "@@ -1,6 +1,4 @@\n 1\n 2\n-3\n-4\n 5\n 6\n"},
        {"into an empty text", "", "x\n", "@@ -0,0 +1 @@\n+x\n"},
        {"a last line without a line end", "1\n2", "1\n3",
         "@@ -1,2 +1,2 @@\n 1\n-2\n\\ No newline at end of file\n+3\n\\ No newline at end of "
         "file\n"},
        {"a line end added at the end", "1\n2", "1\n2\n",
         "@@ -1,2 +1,2 @@\n 1\n-2\n\\ No newline at end of file\n+2\n"},
        {"CR LF ends are line ends", "1\r\n2\r\n", "1\n2\n", ""},
    };
    for (const Case& c : cases) {
        // Equal texts must print nothing at all, not even the two header lines.
        std::string expected = c.hunks.empty() ? "" : "--- a\n+++ b\n" + c.hunks;
        EXPECT_EQ(diffOf(c.before, c.after), expected) << c.what;
    }
}

// A large text with a few changed lines is compared in one pass: each change resynchronises.
TEST(UnifiedDiff, ResynchronisesAfterEachChangeOfABigText) {
    std::string before, after;
    for (int i = 0; i < 200000; ++i) {
        // Only seven different lines occur, so matching one equal line is not enough to tell where
        // the texts line up again.
        std::string line = "<Value>" + std::to_string(i % 7) + "</Value>\n";
        before += line;
        // Changes lines at i = 25000, 75000, 125000 and 175000, too far apart to share a hunk,
        // hence the four hunks and four removals expected.
        after += i % 50000 == 25000 ? "<Value>new</Value>\n" : line;
    }
    std::string diff = diffOf(before, after);
    size_t hunks = 0, removed = 0;
    for (size_t at = diff.find("\n@@"); at != std::string::npos; at = diff.find("\n@@", at + 1))
        ++hunks;
    // The "<" keeps the "--- a" header out of the count.
    for (size_t at = diff.find("\n-<"); at != std::string::npos; at = diff.find("\n-<", at + 1))
        ++removed;
    EXPECT_EQ(hunks, 4U);
    EXPECT_EQ(removed, 4U);
}

}  // namespace
