// Outside text made fit for a log line: escapes for what cannot be seen or would change how the line reads.
#include "diagnostics/printable.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

struct printable_case {
    std::string in;
    const char* out;
};

TEST(Printable, EscapesWhatCannotBeSeen)
{
    const printable_case cases[] = {
        {"timeline.txt", "timeline.txt"},
        {"C:\\Users\\demo\\timeline.txt", "C:\\Users\\demo\\timeline.txt"},
        {"line\nFATAL: fake", "line\\x0AFATAL: fake"},
        {"\t\r\x7f", "\\x09\\x0D\\x7F"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"J\xc3\xb6rg", "J\xc3\xb6rg"},                       // UTF-8 letters stay
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // so do other scripts
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},              // and four-byte characters
        {"\xef\xbb\xbf" "section", "\\uFEFFsection"},          // the byte order mark
        {"a\xe2\x80\xae" "b", "a\\u202Eb"},                       // a direction override
        {"a\xe2\x80\x8b" "b", "a\\u200Bb"},                    // a zero-width space
        {"\xc2\x85", "\\u0085"},                               // a C1 control
        {"\xc2\xad", "\\u00AD"},                               // the soft hyphen
        {"\xff\xfe", "\\xFF\\xFE"},                            // no UTF-8 at all
        {"\xc0\xaf", "\\xC0\\xAF"},                            // an overlong form
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                   // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},          // beyond U+10FFFF
        {"\xe2\x82", "\\xE2\\x82"},                            // a sequence cut short
        {"", ""},
    };
    for (const printable_case& c : cases) {
        char out[128];
        EXPECT_STREQ(printable_text(c.in.c_str(), out, sizeof out), c.out) << c.in;
        EXPECT_STREQ(printable_text(c.in.data(), c.in.size(), out, sizeof out), c.out) << "with its length";
    }
}

TEST(Printable, ZeroBytesWithALengthAreEscapedToo)
{
    char out[32];
    EXPECT_STREQ(printable_text("a\0b", 3, out, sizeof out), "a\\x00b");
}

TEST(Printable, CutsOnlyWholeEscapesAndCharacters)
{
    char out[8];
    EXPECT_STREQ(printable_text("ab\x01\x02", out, sizeof out), "ab\\x01") << "no half escape";
    EXPECT_STREQ(printable_text("abcdef\xc3\xb6", out, sizeof out), "abcdef") << "no half character";
    EXPECT_STREQ(printable_text("abcdefghij", out, sizeof out), "abcdefg");
    EXPECT_STREQ(printable_text(nullptr, out, sizeof out), "");
    char one[1] = {'x'};
    EXPECT_STREQ(printable_text("abc", one, sizeof one), "");
}

// Numbers print in a bounded width: a bar or a time of 1e300 is ten characters, not three hundred digits.
TEST(Printable, NumbersStayShort)
{
    const struct {
        double v;
        int decimals;
        const char* out;
    } cases[] = {
        {10.0, 3, "10.000"},        {-3.0, 3, "-3.000"},          {113.4, 3, "113.400"},
        {999999999.0, 3, "999999999.000"}, {-999999999.25, 2, "-999999999.25"}, {1e9, 3, "1.000e+09"},
        {-4.5e12, 1, "-4.500e+12"}, {1e300, 0, "1.000e+300"},     {-1.7976931348623157e308, 3, "-1.798e+308"},
        {193.0, 1, "193.0"},        {0.123456, 12, "0.123456000"}, {2.5, -1, "2"},
        {HUGE_VAL, 3, "inf"},       {-HUGE_VAL, 3, "-inf"},       {NAN, 3, "nan"},
    };
    for (const auto& c : cases) EXPECT_STREQ(printable_number(c.v, c.decimals).text, c.out) << c.v;
}

}  // namespace
