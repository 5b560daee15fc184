// Argument checks the developer tools share: a number must be a whole number text, an output a PNG name.
// Each tool says what was wrong and leaves with status 2 before it writes anything.
#pragma once
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// True when all of s (after an optional suffix character `unit`, 0 for none) is one finite number, stored in *out.
inline bool tool_number(const char* s, double* out, char unit = 0)
{
    if (!s || !*s) return false;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return false;
    if (unit && std::tolower((unsigned char)*end) == std::tolower((unsigned char)unit)) end++;
    if (*end) return false;
    *out = v;
    return true;
}

// True when s names a file ending in ".png" (any case) with something before it.
inline bool tool_png_name(const char* s)
{
    size_t n = s ? std::strlen(s) : 0;
    if (n <= 4) return false;
    const char* ext = s + n - 4;
    return ext[0] == '.' && std::tolower((unsigned char)ext[1]) == 'p' && std::tolower((unsigned char)ext[2]) == 'n' &&
           std::tolower((unsigned char)ext[3]) == 'g';
}

// Prints "<tool>: <what> '<arg>'" to standard error and returns 2, the tools' status for a bad argument.
inline int tool_bad_argument(const char* tool, const char* what, const char* arg)
{
    std::fprintf(stderr, "%s: %s '%s'\n", tool, what, arg ? arg : "");
    return 2;
}
