// Outside text made fit for a log line or a message on screen: what could not be seen, or would change how
// the line reads, is written out as an escape.
#pragma once
#include <cstddef>

// Copies the n bytes of s into out (size bytes, always terminated; cut whole escapes only) with escapes:
// control characters, DEL and bytes that are no valid UTF-8 become "\xNN"; valid UTF-8 stays as it is,
// except the characters that are invisible or turn the text's direction (C1 controls, the soft hyphen, the
// zero-width and direction marks, the byte order mark ...), which become "\uXXXX". Returns out.
char* printable_text(const char* s, size_t n, char* out, size_t size);
// The same for a NUL-terminated text (null counts as empty).
char* printable_text(const char* s, char* out, size_t size);

// A number as a message or display shows it, in a bounded width: with the given decimals while it is below
// a billion either way ("113.400"), else with an exponent ("1.000e+300"); inf and nan as printf writes them.
struct number_text {
    char text[32];
};
number_text printable_number(double v, int decimals);
