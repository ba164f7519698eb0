// Version keys: the accepted forms, the refused ones, and keys past 64 bits.
#include "tavori_core/version.hpp"

#include <gtest/gtest.h>

namespace tavori_core::version {
namespace {

// Each case is checked against the key rule. Two parts give first × 10000 plus the four-digit
// second part, so "35.0924" gives 350924. Three parts give first × 10000 + middle × 100 + last, so
// "35.9.24" gives 350924 and "35.0924.1" gives 350000 + 92400 + 1 = 442401.
TEST(VersionKey, OrdersTheAcceptedFormsAndRefusesTheRest) {
    struct Case {
        std::string_view name;
        std::string_view text;
        // An empty optional means version_key refuses the text.
        std::optional<std::uint64_t> key;
    };
    // The overflow cases bracket UINT64_MAX. 1844674407370955 × 10000 + 1615 is exactly
    // 18446744073709551615, and a last part of 1616 tips it over. The sum with middle 99 and last
    // 99 also passes the limit, even though each product fits.
    const Case cases[] = {
        {.name = "year and month-patch", .text = "35.0924", .key = 350924},
        {.name = "three parts", .text = "35.9.24", .key = 350924},
        {.name = "three parts with a leading zero", .text = "35.09.24", .key = 350924},
        {.name = "white space around", .text = " \t35.0924\u00A0\n", .key = 350924},
        {.name = "plus before the first part", .text = "+35.0924", .key = 350924},
        {.name = "plus before every part", .text = "+35.+9.+24", .key = 350924},
        {.name = "three parts read as numbers", .text = "35.0924.1", .key = 442401},
        {.name = "parts above two digits", .text = "1.150.0", .key = 25000},
        {.name = "zero", .text = "0.0.0", .key = 0},
        {.name = "largest key", .text = "1844674407370955.0.1615", .key = UINT64_MAX},
        {.name = "three digits after the point", .text = "35.924", .key = std::nullopt},
        {.name = "five digits after the point", .text = "35.09240", .key = std::nullopt},
        {.name = "plus in the four digits", .text = "35.+924", .key = std::nullopt},
        {.name = "one part", .text = "35", .key = std::nullopt},
        {.name = "four parts", .text = "1.2.3.4", .key = std::nullopt},
        {.name = "empty", .text = "", .key = std::nullopt},
        {.name = "only white space", .text = "  ", .key = std::nullopt},
        {.name = "letter before", .text = "a35.0924", .key = std::nullopt},
        {.name = "empty middle part", .text = "35..24", .key = std::nullopt},
        {.name = "final point", .text = "35.0924.", .key = std::nullopt},
        {.name = "white space inside", .text = "35. 0924", .key = std::nullopt},
        {.name = "minus", .text = "-35.0924", .key = std::nullopt},
        {.name = "lone plus", .text = "+.0924", .key = std::nullopt},
        {.name = "part above 64 bits", .text = "18446744073709551616.0.0", .key = std::nullopt},
        {.name = "first product past 64 bits",
         .text = "18446744073709551615.0.0",
         .key = std::nullopt},
        {.name = "first product just past 64 bits",
         .text = "1844674407370956.0.0",
         .key = std::nullopt},
        {.name = "products fit, sum does not",
         .text = "1844674407370955.99.99",
         .key = std::nullopt},
        {.name = "middle product past 64 bits",
         .text = "0.184467440737095517.0",
         .key = std::nullopt},
        {.name = "last part tips the sum", .text = "1844674407370955.0.1616", .key = std::nullopt},
        {.name = "two parts past 64 bits", .text = "1844674407370956.0000", .key = std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case runs even after a failure, because EXPECT_EQ does not stop the loop, and the
        // trace names the case in any failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(version_key(c.text), c.key);
    }
}

TEST(VersionKey, OurVersionHasTheKeyOfThePackageVersion) {
    // The test compares keys rather than texts, so kAppVersion may be spelled in either the
    // two-part or the three-part form.
    EXPECT_EQ(version_key(kAppVersion), version_key("35.9.24"));
}

}  // namespace
}  // namespace tavori_core::version
