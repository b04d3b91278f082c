// The control's own decisions: once mode, the rate and its text, the end screen's layout.
#include "control/control.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The argument bytes as isOnceMode gets them, closed by a carriage return. Even the empty case
// therefore holds one byte, and a short text such as " -on" has the return as its fourth character
// after the first.
std::vector<std::uint8_t> tail(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back('\r');
    return bytes;
}

struct TailCase {
    std::string_view tail;
    bool once;
};
// The cases fix three rules. Whatever follows "-onc" is ignored, so " -oncely" counts. The letters
// must be all small or all capital, so " -Once" and " -oNCE" fail. The position is fixed: with two
// leading spaces the four characters compared are " -on", which fails.
constexpr TailCase TailCases[] = {
    {" -once", true},       {" -ONCE", true},  {" -oncely", true}, {" -onc", true},
    {" -once extra", true}, {" -Once", false}, {" /once", false},  {"  -once", false},
    {" -on", false},        {"", false},       {" -ONce", false},  {" -oNCE", false},
};

TEST(OnceMode, ReadsTheFourCharactersAfterTheFirstByte) {
    for (const TailCase& c : TailCases) {
        SCOPED_TRACE(testing::Message() << "tail \"" << c.tail << "\"");
        EXPECT_EQ(control::isOnceMode(tail(c.tail)), c.once);
    }
}

struct RateCase {
    std::uint32_t tenths;
    std::array<char, 4> text;
};
// The text is cut at four characters, not rounded: 1234 tenths is 123.4 and leaves "123." with the
// point last. Shorter texts are filled with a zero byte, and a rate below one keeps its leading 0.
// From 100000 tenths, which is 10000.0, the text stays at 9999 rather than showing the first four
// digits, 1000.
constexpr RateCase RateCases[] = {
    {234, {'2', '3', '.', '4'}},    {85, {'8', '.', '5', '\0'}},
    {1234, {'1', '2', '3', '.'}},   {10, {'1', '.', '0', '\0'}},
    {999, {'9', '9', '.', '9'}},    {9999, {'9', '9', '9', '.'}},
    {5, {'0', '.', '5', '\0'}},     {0, {'0', '.', '0', '\0'}},
    {12345, {'1', '2', '3', '4'}},  {99999, {'9', '9', '9', '9'}},
    {100000, {'9', '9', '9', '9'}}, {4294967295u, {'9', '9', '9', '9'}},
};

TEST(Rate, TextShowsTenthsWithAPointInFourCharacters) {
    for (const RateCase& c : RateCases) {
        SCOPED_TRACE(testing::Message() << c.tenths << " tenths");
        const control::RateText text = control::rateText(c.tenths);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(text[i], static_cast<std::uint8_t>(c.text[i])) << "character " << i;
        }
    }
}

TEST(Rate, AverageIsFramesTimes182OverElapsedTicks) {
    // The BIOS clock ticks about 18.2 times a second, so the factor 182 gives the rate in tenths:
    // 3900 frames in 2278 ticks make 311, which is 31.1 frames a second.
    EXPECT_EQ(control::averageRate(3900, 100, 2378), 3900u * 182 / 2278);
    // With no elapsed tick there is nothing to divide by, and the result is the plain frame count,
    // without the factor 182.
    EXPECT_EQ(control::averageRate(3900, 100, 100), 3900u);  // no tick passed
    EXPECT_EQ(control::averageRate(0, 0, 500), 0u);
    // The tick difference is taken modulo 2^32, so a count that wrapped still works.
    EXPECT_EQ(control::averageRate(182, 0xFFFFFFF0u, 0x00000000u), 182u * 182 / 16);
    // The product is taken at 64 bits and the quotient truncated to 32.
    EXPECT_EQ(control::averageRate(0xFFFFFFFFu, 0, 1),
              static_cast<std::uint32_t>(std::uint64_t{0xFFFFFFFFu} * 182));
    // The product here is 18,200,000,000, past 32 bits, though the quotient fits again; a 32-bit
    // product would give a wrong rate.
    EXPECT_EQ(control::averageRate(100000000, 0, 182), 100000000u);
}

TEST(Rate, FormatDecimalWritesDigitsAndAZeroByte) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {4294967295u, "4294967295"}};
    for (const auto& [value, digits] : cases) {
        control::DecimalBuffer buffer;
        // Filled with a nonzero byte first, so the zero found after the digits must have been
        // written by formatDecimal.
        buffer.fill(0xAA);
        control::formatDecimal(value, buffer);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + digits.size()), digits);
        EXPECT_EQ(buffer[digits.size()], 0) << value;
    }
}

// Rows count from 1, as in the checks below. The carriage return and newline that end a row are
// left out.
std::string row(const control::EndText& text, int number) {
    const auto start = text.begin() + (number - 1) * control::EndRowBytes;
    return std::string(start, start + control::EndColumns);
}

TEST(EndScreen, EighteenFramedRowsOf79WithTheRateField) {
    const control::EndText text = control::buildEndText(1164, 2253);
    for (int r = 1; r <= control::EndRows; ++r) {
        const auto at = (r - 1) * control::EndRowBytes;
        EXPECT_EQ(text[at + 79], '\r') << "row " << r;
        EXPECT_EQ(text[at + 80], '\n') << "row " << r;
    }
    // DOS prints a string up to its dollar sign, so the text must end in one.
    EXPECT_EQ(text.back(), '$');
    // Only the unfilled text can promise this, since rateText pads short rates with zero bytes.
    for (std::uint8_t c : text) {
        EXPECT_NE(c, 0) << "no zero byte before the rate is filled in";
    }

    // A fill of 0 means the row holds text and only its two edges are checked. Otherwise columns 1
    // to 77 must all be the fill, so the first other character is the right edge at 78.
    const auto frame = [&](int r, std::uint8_t left, std::uint8_t fill, std::uint8_t right) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        const std::string line = row(text, r);
        EXPECT_EQ(static_cast<std::uint8_t>(line.front()), left);
        EXPECT_EQ(static_cast<std::uint8_t>(line.back()), right);
        if (fill != 0) {
            EXPECT_EQ(line.find_first_not_of(static_cast<char>(fill), 1), 78u);
        }
    };
    frame(1, 0xDA, 0xC4, 0xBF);
    for (int r : {3, 9, 14}) {
        frame(r, 0xC3, 0xC4, 0xB4);
    }
    for (int r : {2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15}) {
        frame(r, 0xB3, 0, 0xB3);
        const std::string line = row(text, r);
        EXPECT_EQ(line.find_first_of("\xB3\xC4"), 0u);
        // No second bar may stand between the edges of a text row.
        EXPECT_EQ(line.find_first_of("\xB3", 1), 78u) << "row " << r;
    }
    const std::string r16 = row(text, 16);
    const std::string r17 = row(text, 17);
    const std::string r18 = row(text, 18);
    EXPECT_EQ(static_cast<std::uint8_t>(r16[0]), 0xC3);
    // Column 35 holds the divider that splits the last three rows into two boxes; its top, middle
    // and bottom are checked in rows 16, 17 and 18.
    EXPECT_EQ(static_cast<std::uint8_t>(r16[35]), 0xC2);
    EXPECT_EQ(static_cast<std::uint8_t>(r16[78]), 0xB4);
    EXPECT_EQ(static_cast<std::uint8_t>(r18[0]), 0xC0);
    EXPECT_EQ(static_cast<std::uint8_t>(r18[35]), 0xC1);
    EXPECT_EQ(static_cast<std::uint8_t>(r18[78]), 0xD9);
    EXPECT_EQ(static_cast<std::uint8_t>(r17[0]), 0xB3);
    EXPECT_EQ(static_cast<std::uint8_t>(r17[35]), 0xB3);
    EXPECT_EQ(static_cast<std::uint8_t>(r17[78]), 0xB3);
    // Columns 36 to 77 are the whole right-hand box, between the divider and the edge. The
    // placeholder 00.0 is as wide as a RateText, so filling it in moves nothing else.
    EXPECT_EQ(r17.substr(36, 42), "  The average framerate was 00.0 fps.     ");
    EXPECT_EQ(r17.substr(64, 4), "00.0");  // the 65th to 68th characters
    // Sixteen full rows come before row 17, and the field starts 64 characters into it. Rewording
    // the sentence in front of the rate would move the field, and this offset with it.
    EXPECT_EQ(text.begin() + control::RateFieldOffset,
              text.begin() + 16 * control::EndRowBytes + 64);
    // The two numbers passed to buildEndText must both show up in row 4.
    EXPECT_NE(row(text, 4).find("1164"), std::string::npos);
    EXPECT_NE(row(text, 4).find("2253"), std::string::npos);
    EXPECT_NE(row(text, 15).find("-once"), std::string::npos);
    EXPECT_NE(row(text, 2).find("STARWAKE"), std::string::npos);
}

}  // namespace
