// Numbers read straight from JSON text against the values vr::parse gives.
#include "core/json_io.h"
#include "core/json_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace vr {
namespace {

std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// The scanner reads the whole of `text` with parse's value, bit for bit.
void expectParsedValue(const std::string& text) {
    SCOPED_TRACE(text);
    double value = 0;
    const char* end = scanJsonNumber(text.data(), text.data() + text.size(), value);
    ASSERT_EQ(end, text.data() + text.size());
    EXPECT_EQ(bitsOf(value), bitsOf(parse(text).get<double>())) << value;
}

TEST(ScanJsonNumber, GivesParsedValueOfEveryNumberForm) {
    for (const char* text :
         {"0", "-0", "7", "-7", "0.0", "-0.0", "0e0", "-0e5", "0E-5", "1e5", "1E+5", "1e-5", "-1.5e-3", "2.50",
          "0.1", "0.30000000000000004", "123.456e2", "1e22", "1e23", "9007199254740991", "9007199254740993",
          "1234567890123456789", "9999999999999999999", "12345678901234567890", "18446744073709551615",
          "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "-99999999999999999999",
          "123456789012345678901234567890", "1.7976931348623157e308", "-1.7976931348623157e308",
          "4.9e-324", "2.2250738585072011e-308", "2.2250738585072014e-308", "1e-310",
          "0.1000000000000000055511151231257827021181583404541015625", "0.00000000000000000000000000001",
          "1.00000000000000011102230246251565404236316680908203125", "7.2057594037927933e16",
          "0e99999999999999999999"})
        expectParsedValue(text);
    // Long digit runs still round correctly: exactly 1, and just above the
    // midpoint between 2^53 and the next double.
    expectParsedValue("1" + std::string(800, '0') + "e-800");
    expectParsedValue("0." + std::string(400, '0') + "1e401");
    expectParsedValue("9007199254740993" + std::string(500, '0') + "1e-501");
    expectParsedValue("9007199254740993" + std::string(500, '0') + "e-500");
}

TEST(ScanJsonNumber, GivesParsedValueOfWrittenDoublesFloatsAndIntegers) {
    std::mt19937_64 random(20260104);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = std::ldexp(unit(random), static_cast<int>(random() % 200) - 100);
        expectParsedValue(Json(magnitude).dump());
        expectParsedValue(Json(static_cast<double>(static_cast<float>(magnitude))).dump());
        // Any finite bit pattern, subnormals included: exponent field 0 to 2046.
        const std::uint64_t exponent = random() % 2047;
        expectParsedValue(Json(std::bit_cast<double>((random() & ~(0x7FFull << 52)) | exponent << 52)).dump());
        expectParsedValue(std::to_string(static_cast<std::int64_t>(random()) >> (random() % 64)));
    }
}

TEST(ScanJsonNumber, StopsAtTheEndOfTheNumber) {
    const std::pair<std::string, std::size_t> cases[] = {{"12,", 2},  {"1.5]", 3}, {"-3e2}", 4},
                                                         {"0 ", 1},   {"01", 1},   {"1x", 1},
                                                         {"2.5.5", 3}, {"-0-", 2}, {"1e5e5", 3}};
    for (const auto& [text, length] : cases) {
        double value = 0;
        const char* end = scanJsonNumber(text.data(), text.data() + text.size(), value);
        ASSERT_EQ(end, text.data() + length) << text;
        EXPECT_EQ(bitsOf(value), bitsOf(parse(text.substr(0, length)).get<double>())) << text;
    }
}

// Not JSON numbers, and numbers parse fails on (beyond the double range) or
// rounds to zero: all are left to parse.
TEST(ScanJsonNumber, LeavesNonNumbersAndOutOfRangeValuesToTheParser) {
    for (const std::string text : {"", "-", "+1", ".5", "-.5", "1.", "1.e5", "1e", "1e+", "-e1", "x", "- 1", "Infinity",
                                   "NaN", "1e400", "-1e400", "1.7976931348623159e308", "1e-400", "2e-324"}) {
        double value = 0;
        EXPECT_EQ(scanJsonNumber(text.data(), text.data() + text.size(), value), nullptr) << text;
    }
}

}  // namespace
}  // namespace vr
