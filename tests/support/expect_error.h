#pragma once

#include "core/error.h"

#include <gtest/gtest.h>

#include <string>

namespace vr::test {

// Runs `call` and checks that it throws a vr::Error with this code and message.
template <typename Call>
void expectError(Call&& call, const std::string& code, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error; expected " << code << " \"" << message << "\"";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, code) << e.what();
        EXPECT_EQ(std::string(e.what()), message);
    }
}

}  // namespace vr::test
