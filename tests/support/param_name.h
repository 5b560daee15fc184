// Readable names for the cases of parameterised tests: any text made into a test name.
#pragma once
#include <cctype>
#include <cstddef>
#include <string>

// Letters and digits of text kept, every run of other characters one '_', at most 48 characters; a case
// index (when not negative) is appended so that cases with the same text stay apart.
inline std::string param_name(const std::string& text, long index = -1)
{
    std::string n;
    for (char c : text) {
        if (std::isalnum((unsigned char)c)) n += c;
        else if (!n.empty() && n.back() != '_') n += '_';
        if (n.size() >= 48) break;
    }
    while (!n.empty() && n.back() == '_') n.pop_back();
    if (index >= 0) n += (n.empty() ? "case" : "_") + std::to_string(index);
    return n.empty() ? "empty" : n;
}
