#pragma once
// TRY(expression): the value of an std::expected, or an early return of its error
// from the enclosing function, whose own std::expected takes that error type. The
// statement expression is a GNU extension that g++ and clang share; __extension__
// keeps the -Wpedantic build quiet about it. A coroutine cannot use it (it returns,
// not co_returns).
#include <expected>
#include <utility>

#define TRY(expression)                                                          \
    __extension__({                                                              \
        auto&& tavori_try_result_ = (expression);                                \
        if (!tavori_try_result_) [[unlikely]]                                    \
            return std::unexpected(std::move(tavori_try_result_).error());       \
        std::move(tavori_try_result_).value();                                   \
    })
