/*
 * Serves prefix visits and exact-name lookups by scanning one shared vector in order.
 */
#include "support/fake_files.h"
#include <cstring>

std::vector<std::pair<std::string, std::string>> fake_files;

void fake_each(const char* prefix, void (*visit)(const char* name, void* user), void* user)
{
    for (auto& f : fake_files)
        if (f.first.compare(0, std::strlen(prefix), prefix) == 0) visit(f.first.c_str(), user);
}

const unsigned char* fake_find(const char* name, size_t* size)
{
    for (auto& f : fake_files)
        if (f.first == name) {
            if (size) *size = f.second.size();
            // Points into the stored string, so changing that entry or growing fake_files can
            // invalidate it.
            return (const unsigned char*)f.second.c_str();
        }
    if (size) *size = 0;
    return nullptr;
}
