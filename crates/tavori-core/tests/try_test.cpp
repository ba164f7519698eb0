/*
 * Checks that TRY either yields the value of a std::expected, whether move-only or void, or
 * returns its error from the enclosing function at the first failure. It also checks that
 * with_context puts a prefix before an error's text and passes values through unchanged.
 */
#include "tavori_core/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::expected<std::unique_ptr<int>, std::string> boxed(int n) {
    // The text carries the number, so this failure reads differently from the zero check: -1 gives
    // "negative -1".
    if (n < 0) return std::unexpected("negative " + std::to_string(n));
    return std::make_unique<int>(n);
}

std::expected<void, std::string> checked(int n) {
    if (n == 0) return std::unexpected(std::string("zero"));
    return {};
}

// Two steps: a move-only value, then a void check; the first failure is the answer.
std::expected<int, std::string> doubled_if_nonzero(int n) {
    std::unique_ptr<int> box = TRY(boxed(n));
    TRY(checked(*box));
    return *box * 2;
}

TEST(Try, YieldsTheValueOrReturnsTheFirstError) {
    EXPECT_EQ(doubled_if_nonzero(4), 8);
    EXPECT_EQ(doubled_if_nonzero(-1), std::unexpected(std::string("negative -1")));
    EXPECT_EQ(doubled_if_nonzero(0), std::unexpected(std::string("zero")));
}

TEST(WithContext, LeadsAFailuresTextAndKeepsAValue) {
    using tavori_core::with_context;
    EXPECT_EQ(with_context(doubled_if_nonzero(0), "doubling: "),
              std::unexpected(std::string("doubling: zero")));
    EXPECT_EQ(with_context(doubled_if_nonzero(3), "doubling: "), 6);
    // An empty prefix leaves the text as it was, and the void form is accepted too.
    EXPECT_EQ(with_context(checked(0), ""), std::unexpected(std::string("zero")));
}

}  // namespace
