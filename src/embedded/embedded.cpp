// Finding the files built into the program by name, in the table the build generates.
#include "embedded/embedded.h"
#include <cstring>

const unsigned char* find_embedded(const char* name, size_t* size)
{
    for (const embedded_row* r = embedded_rows; r->name; ++r) {
        if (std::strcmp(r->name, name) == 0) {
            if (size) *size = (size_t)(r->end - r->begin);
            return r->begin;
        }
    }
    if (size) *size = 0;
    return nullptr;
}

void each_embedded(const char* prefix, void (*visit)(const char* name, void* user), void* user)
{
    // An empty prefix has length 0 and matches every row.
    size_t n = std::strlen(prefix);
    for (const embedded_row* r = embedded_rows; r->name; ++r)
        if (std::strncmp(r->name, prefix, n) == 0) visit(r->name, user);
}
