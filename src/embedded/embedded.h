// Files built into the program: everything under assets/ and shaders/, and the
// files the build tools generate, found in memory by name.
#pragma once
#include <cstddef>

struct embedded_row {
    const char* name;                 // "fonts/Lato-Italic.ttf", "shaders/post.frag", ...
    const unsigned char* begin;
    const unsigned char* end;         // one past the last byte; a zero byte follows
};

// The table, ended by a row whose name is null.
extern const embedded_row embedded_rows[];

// The bytes of the named file and their count, or null (and 0) when no such file is built in.
// Every file is followed by a zero byte, so a text file can be read as a C string.
const unsigned char* find_embedded(const char* name, size_t* size);

// Calls visit(name, user) for every built-in file whose name starts with prefix, in name order.
void each_embedded(const char* prefix, void (*visit)(const char* name, void* user), void* user);
