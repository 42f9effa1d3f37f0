#include "support/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vr {
namespace {

// Tools read the contract out of the program through its dynamic symbol
// table, so the symbol must be defined there as data under its plain name.
TEST(Program, ExportsTheSchemaTextAsDataSymbol) {
    auto result = test::runProcess(VR_NM, {"--dynamic", "--defined-only", VANTREL_RENDER});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string address, type, name, found;
    while (lines >> address >> type >> name)
        if (name == "VANTREL_SCHEMAS") found = type;
    EXPECT_TRUE(found == "D" || found == "R") << "symbol type: \"" << found << "\"";
}

}  // namespace
}  // namespace vr
