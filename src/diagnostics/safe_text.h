// Text assembly for signal handlers: fixed buffer, no stdio, no allocation, no locale.
#pragma once
#include <cstddef>

struct safe_text {
    char buf[2048];
    size_t n;
};

// Empties the text.
void safe_clear(safe_text* t);
// Appends a string (null counts as empty); the text is truncated at its capacity.
void safe_add(safe_text* t, const char* s);
// Appends a decimal integer, padded on the right with spaces to at least width characters.
void safe_add_int(safe_text* t, long long v, int width = 0);
// Appends v in hexadecimal, at least digits digits, upper or lower case, without a prefix.
void safe_add_hex(safe_text* t, unsigned long long v, int digits, bool upper);
// Appends v with one decimal, rounded ("12.5"); non-finite values as "?".
void safe_add_fixed1(safe_text* t, double v);
// Sends the text to standard error and, unless quiet, appends it to the log file: as log_line does.
void safe_log(const safe_text* t);
