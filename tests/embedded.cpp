/*
 * Compares the data built into the program with the source tree and checks lookup by name and by
 * prefix.
 */
#include "embedded/embedded.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

static std::string read_source_file(const char* rel)
{
    // A file that cannot be opened reads as an empty string, so the size comparison then fails.
    std::ifstream f(std::string(GRIM_SOURCE_DIR) + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(Embedded, FontMatchesTheFileOnDisk)
{
    size_t n = 0;
    const unsigned char* p = find_embedded("fonts/Orbitron-Regular.ttf", &n);
    ASSERT_NE(p, nullptr);
    std::string disk = read_source_file("assets/fonts/Orbitron-Regular.ttf");
    ASSERT_EQ(n, disk.size());
    EXPECT_EQ(std::memcmp(p, disk.data(), n), 0);
    EXPECT_EQ(p[n], 0) << "every piece ends with a zero byte";
}

TEST(Embedded, UnknownNameGivesNothing)
{
    // Starts nonzero so that the 0 must come from the failed lookup.
    size_t n = 123;
    EXPECT_EQ(find_embedded("fonts/none.ttf", &n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(Embedded, PrefixWalkVisitsEveryFont)
{
    int count = 0;
    // The lambda captures nothing, so the counter travels through the user pointer.
    each_embedded("fonts/", [](const char* name, void* user) {
        if (std::strstr(name, ".ttf")) ++*(int*)user;
    }, &count);
    EXPECT_EQ(count, 4);
}
