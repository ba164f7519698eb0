#pragma once
// TRY(expression): the value of an std::expected, or an early return of its error
// from the enclosing function, whose own std::expected takes that error type. The
// statement expression is a GNU extension that g++ and clang share; __extension__
// keeps the -Wpedantic build quiet about it. A coroutine cannot use it (it returns,
// not co_returns). `with_context` leads a failure's text with what was being done,
// for the cases where the cause alone would not say.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#define TRY(expression)                                                          \
    __extension__({                                                              \
        auto&& tavori_try_result_ = (expression);                                \
        if (!tavori_try_result_) [[unlikely]]                                    \
            return std::unexpected(std::move(tavori_try_result_).error());       \
        std::move(tavori_try_result_).value();                                   \
    })

namespace tavori_core {

// The result as it is, its error text led by `context` when it failed:
// with_context(parse(text), "package version: ") fails with "package version: why".
template <typename T>
std::expected<T, std::string> with_context(std::expected<T, std::string> result,
                                           std::string_view context) {
    if (!result) result.error().insert(0, context);
    return result;
}

}  // namespace tavori_core
