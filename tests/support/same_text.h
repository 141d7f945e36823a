// Comparing large texts: where two differ, the first difference is shown, not gtest's diff, whose
// cost grows with the product of their lengths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace velmora::test {

inline ::testing::AssertionResult sameText(std::string_view got, std::string_view want) {
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t at = static_cast<size_t>(
        std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin())
            .first -
        got.begin());
    size_t from = at > 40 ? at - 40 : 0;
    return ::testing::AssertionFailure()
           << "the texts (" << got.size() << " and " << want.size() << " bytes) differ at byte "
           << at << ":\n  got:  \"" << got.substr(from, 120) << "\"\n  want: \""
           << want.substr(from, 120) << "\"";
}

}  // namespace velmora::test
