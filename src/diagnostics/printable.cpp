// Escapes for outside text in log lines and on-screen messages.
#include "diagnostics/printable.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The length of the valid UTF-8 sequence of two to four bytes at s (at most n bytes there) and its code
// point, or 0: overlong forms, surrogates and code points above U+10FFFF are not valid.
static size_t utf8_sequence(const unsigned char* s, size_t n, uint32_t* code)
{
    unsigned char c = s[0];
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    uint32_t v = c & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    static const uint32_t LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < LEAST[len] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
    *code = v;
    return len;
}

// Characters that print as nothing or turn the direction of what follows.
static bool invisible(uint32_t v)
{
    return (v >= 0x80 && v <= 0x9F) || v == 0xAD || v == 0x61C || v == 0x180E || (v >= 0x200B && v <= 0x200F) ||
           (v >= 0x2028 && v <= 0x202E) || (v >= 0x2060 && v <= 0x206F) || v == 0xFEFF || (v >= 0xFFF9 && v <= 0xFFFB);
}

// Appends piece (len bytes) when it fits whole before the terminator; false when it did not.
static bool put(char* out, size_t size, size_t* at, const char* piece, size_t len)
{
    if (*at + len + 1 > size) return false;
    std::memcpy(out + *at, piece, len);
    *at += len;
    out[*at] = 0;
    return true;
}

char* printable_text(const char* s, size_t n, char* out, size_t size)
{
    if (!out || size == 0) return out;
    out[0] = 0;
    const unsigned char* u = (const unsigned char*)(s ? s : "");
    if (!s) n = 0;
    size_t at = 0;
    for (size_t i = 0; i < n;) {
        char escape[16];
        uint32_t code = 0;
        size_t len = u[i] >= 0x80 ? utf8_sequence(u + i, n - i, &code) : 0;
        bool ok;
        if (u[i] >= 0x20 && u[i] < 0x7F) {
            ok = put(out, size, &at, (const char*)u + i, 1);
            len = 1;
        } else if (len > 0 && !invisible(code)) {
            ok = put(out, size, &at, (const char*)u + i, len);
        } else if (len > 0) {
            ok = put(out, size, &at, escape, (size_t)std::snprintf(escape, sizeof escape, "\\u%04X", (unsigned)code));
        } else {
            ok = put(out, size, &at, escape, (size_t)std::snprintf(escape, sizeof escape, "\\x%02X", (unsigned)u[i]));
            len = 1;
        }
        if (!ok) break;
        i += len;
    }
    return out;
}

char* printable_text(const char* s, char* out, size_t size)
{
    return printable_text(s, s ? std::strlen(s) : 0, out, size);
}

number_text printable_number(double v, int decimals)
{
    number_text n;
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    if (std::fabs(v) < 1e9 || !(v == v)) std::snprintf(n.text, sizeof n.text, "%.*f", decimals, v);
    else std::snprintf(n.text, sizeof n.text, "%.3e", v);
    return n;
}
