// Loading the GL entry points through a fake lookup.
#include "gpu/gl.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The required functions in the order the driver is asked for them.
const char* const expected_names[] = {
    "glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv", "glGetShaderInfoLog", "glDeleteShader",
    "glCreateProgram", "glAttachShader", "glLinkProgram", "glGetProgramiv", "glGetProgramInfoLog",
    "glUseProgram", "glGetUniformLocation", "glUniform1f", "glUniform2f", "glUniform3f",
    "glUniform1i", "glUniform4fv",
    "glGenVertexArrays", "glBindVertexArray", "glDrawArrays",
    "glGenTextures", "glDeleteTextures", "glBindTexture", "glTexImage2D", "glTexSubImage2D", "glTexParameteri",
    "glActiveTexture", "glPixelStorei",
    "glGenFramebuffers", "glDeleteFramebuffers", "glBindFramebuffer", "glFramebufferTexture2D",
    "glCheckFramebufferStatus",
    "glViewport", "glClearColor", "glClear", "glDisable", "glEnable", "glScissor",
    "glGetString", "glGetError", "glGetIntegerv", "glDeleteProgram", "glFinish", "glReadPixels",
};
// Counted from the list itself, so a name added to the loader but not here shows up as a mismatch
// with GL_ENTRY_POINT_COUNT.
const int name_count = sizeof expected_names / sizeof expected_names[0];

// The fake driver: hands out a distinct address per name and lacks the one name in `missing`.
std::vector<std::string> asked;
// Runs in step with `asked`: given[i] is what lookup i returned, null for the missing name. Clear
// both together.
std::vector<void*> given;
std::string missing;
// Only the addresses matter; nothing is read or called through them.
char addresses[128];

void* fake_lookup(const char* name)
{
    asked.push_back(name);
    // The name was pushed first, so the first lookup gets &addresses[1]. The index grows until
    // `asked` is cleared, which leaves room for 127 lookups in between.
    void* address = missing == name ? nullptr : (void*)&addresses[asked.size()];
    given.push_back(address);
    return address;
}

// The table as an array of addresses, in member order.
std::vector<void*> table_entries()
{
    // The copy below reads the struct as a plain array, which holds only while it has nothing but
    // function pointers.
    static_assert(sizeof(gl_functions) == GL_ENTRY_POINT_COUNT * sizeof(void*), "one pointer per function");
    std::vector<void*> out(GL_ENTRY_POINT_COUNT);
    std::memcpy(out.data(), &gl, sizeof gl);
    return out;
}

struct missing_case {
    const char* missing;   // "" for none
    int expected_result;
    int stored;            // entries filled before the load stopped
};

void PrintTo(const missing_case& c, std::ostream* os)
{
    *os << "missing \"" << c.missing << "\": result " << c.expected_result << ", " << c.stored << " stored";
}

class EntryPoints : public ::testing::TestWithParam<missing_case> {};

TEST_P(EntryPoints, LoadsInTableOrderAndStopsAtTheFirstMissingName)
{
    const missing_case& c = GetParam();
    ASSERT_EQ(name_count, GL_ENTRY_POINT_COUNT);
    asked.clear();
    given.clear();
    missing = c.missing;
    // The fill makes every entry non-null, so the null checks below pass only if the loader clears
    // what it did not store.
    std::memset(&gl, 0xAB, sizeof gl);  // leftovers of an earlier load must not survive

    testing::internal::CaptureStderr();
    int result = gl_load_entry_points(fake_lookup);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, c.expected_result);
    // The failing name is asked for as well, hence the extra one: without glGenVertexArrays 18
    // entries are stored and 19 names asked.
    ASSERT_EQ((int)asked.size(), c.expected_result ? c.stored + 1 : GL_ENTRY_POINT_COUNT);
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], expected_names[i]) << "lookup " << i;

    std::vector<void*> entries = table_entries();
    for (int i = 0; i < GL_ENTRY_POINT_COUNT; ++i) {
        // given[i] exists for each stored entry, as the size check above has passed.
        if (i < c.stored) EXPECT_EQ(entries[i], given[i]) << expected_names[i];
        else EXPECT_EQ(entries[i], nullptr) << expected_names[i];
    }
    if (c.expected_result) EXPECT_EQ(err, std::string("GL: missing ") + c.missing + "\n");
    else EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, EntryPoints,
                         ::testing::Values(missing_case{"", 0, 47},
                                           missing_case{"glReadPixels", 1, 45},
                                           missing_case{"glGenVertexArrays", 1, 18},
                                           missing_case{"glCreateShader", 1, 0}),
                         [](const ::testing::TestParamInfo<missing_case>& i) {
                             // Test names may hold only letters, digits and underscores and must
                             // not be empty, so the case with no missing name gets its own word.
                             return i.param.missing[0] ? "without_" + std::string(i.param.missing) : std::string("all_there");
                         });

TEST(EntryPoints, OptionalLookupsUseTheLoadersFunction)
{
    // This name is not among the required ones, so the load succeeds and only the later lookup
    // returns null.
    missing = "glGetProgramBinary";
    asked.clear();
    given.clear();
    ASSERT_EQ(gl_load_entry_points(fake_lookup), 0);
    EXPECT_NE(gl_lookup("glGenQueries"), nullptr);
    // The name arriving in `asked` shows that gl_lookup went through fake_lookup, which the load
    // had kept.
    EXPECT_EQ(asked.back(), "glGenQueries");
    EXPECT_EQ(gl_lookup("glGetProgramBinary"), nullptr);
}

}  // namespace
