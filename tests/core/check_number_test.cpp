/*
 * Checks that checkNumber writes each double as the shortest text that parses back to the same
 * value, with a trailing ".0" on whole numbers and exponent form for very small or large values.
 */
#include "core/check_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace pebbo {
namespace {

TEST(CheckNumberTest, WritesTheShortestTextThatReadsBack)
{
    const std::vector<std::pair<double, QString>> cases{
        {100, QStringLiteral("100.0")},      {-100, QStringLiteral("-100.0")},
        {0, QStringLiteral("0.0")},          {0.25, QStringLiteral("0.25")},
        {-12.5, QStringLiteral("-12.5")},    {1.15, QStringLiteral("1.15")},
        {1920, QStringLiteral("1920.0")},    {25, QStringLiteral("25.0")},
        {0.1 + 0.2, QStringLiteral("0.30000000000000004")},
        {0.00001, QStringLiteral("1e-05")},  {1e20, QStringLiteral("1e+20")},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(checkNumber(value), text) << value;
        // Parsing the text back must give the exact double, so 0.1 + 0.2 needs all 17 significant
        // digits.
        EXPECT_EQ(checkNumber(value).toDouble(), value) << value;
    }
    EXPECT_EQ(checkNumber(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
}

} // namespace
} // namespace pebbo
