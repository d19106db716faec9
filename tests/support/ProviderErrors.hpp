#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "veltokit/providers/LLMProviderError.hpp"

namespace velto::testing {

// Runs `call` and returns the LLMProviderError it throws; fails the test when it returns
// normally. Other exceptions propagate and fail the test.
template <typename Call>
std::optional<LLMProviderError> providerErrorOf(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const LLMProviderError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an LLMProviderError";
    return std::nullopt;
}

}  // namespace velto::testing
