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
