// A stand-in for the program's built-in files, with the same calls as embedded/embedded.h, for code that takes
// its file set as a parameter (the shader source table).
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The fake files as (name, contents), kept in name order like the real table.
extern std::vector<std::pair<std::string, std::string>> fake_files;

// Visits every fake file whose name starts with prefix.
void fake_each(const char* prefix, void (*visit)(const char* name, void* user), void* user);

// The named fake file's bytes and size, or null.
const unsigned char* fake_find(const char* name, size_t* size);
