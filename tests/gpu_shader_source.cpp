// The source table, the constant-array rewrite and the strings handed to the driver (no GL needed).
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "support/fake_files.h"
#include "support/param_name.h"

namespace {

// ---- the constant-array rewrite ----

struct rewrite_case {
    const char* in;
    // As long as `in`: the five letters of const become five spaces, so later text keeps its line
    // and column.
    const char* out;
};

void PrintTo(const rewrite_case& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class ConstArrays : public ::testing::TestWithParam<rewrite_case> {};

// Besides plain arrays the cases cover what must stay: scalars, parameters, arrays without an
// initialiser, and names that merely end in const, such as myconst. Texts that break off after
// const check that the scan stops at the end of the string.
TEST_P(ConstArrays, LoseConstOnlyWhenDeclaredWithAnInitialiser)
{
    std::string text = GetParam().in;
    // The rewrite works in the string's own buffer and cannot change its size, so it may only
    // overwrite characters.
    rewrite_const_arrays(&text[0]);
    EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ConstArrays,
    ::testing::Values(
        rewrite_case{"const vec4 K[4] = vec4[4](vec4(0), vec4(1), vec4(2), vec4(3));",
                     "      vec4 K[4] = vec4[4](vec4(0), vec4(1), vec4(2), vec4(3));"},
        rewrite_case{"const vec3 C = vec3(1.0, 0.5, 0.2);", "const vec3 C = vec3(1.0, 0.5, 0.2);"},
        rewrite_case{"float f(const float x) { return x; }", "float f(const float x) { return x; }"},
        rewrite_case{"float g(const float a[2]) { return a[0]; }", "float g(const float a[2]) { return a[0]; }"},
        rewrite_case{"const int N = 2;\nconst float W[N]=float[N](1.,2.);\nconst float x = W[0];",
                     "const int N = 2;\n      float W[N]=float[N](1.,2.);\nconst float x = W[0];"},
        rewrite_case{"void main(){ const vec2 o[2] = vec2[](vec2(0), vec2(1)); }",
                     "void main(){       vec2 o[2] = vec2[](vec2(0), vec2(1)); }"},
        rewrite_case{"myconst float a[2] = float[](1., 2.);", "myconst float a[2] = float[](1., 2.);"},
        rewrite_case{"_const float a[2] = float[](1., 2.);", "_const float a[2] = float[](1., 2.);"},
        rewrite_case{"const float a[2];", "const float a[2];"},
        rewrite_case{"const =", "const ="},
        rewrite_case{"x; const ", "x; const "},
        rewrite_case{"const float a[2]", "const float a[2]"}),
    [](const ::testing::TestParamInfo<rewrite_case>& i) { return param_name(i.param.in, (long)i.index); });

// ---- the strings handed to the driver ----

const char* const FRAG = "#version 330 core\nconst vec4 K[4] = vec4[4](vec4(0),vec4(1),vec4(2),vec4(3));\n"
                         "const vec3 C = vec3(1);\nvoid main(){}\n";
// Starts with the newline that ended the version line, because the version itself goes into the
// first string without one. Joined, the two strings keep the line count of FRAG, plus one line for
// each define.
const char* const FRAG_150 = "\n      vec4 K[4] = vec4[4](vec4(0),vec4(1),vec4(2),vec4(3));\n"
                             "const vec3 C = vec3(1);\nvoid main(){}\n";

struct assembly_case {
    int version;
    GLenum type;
    bool lowq;
    // Null for no defines; several are separated by newlines, with none needed after the last.
    const char* defines;
    const char* text;
    // 2 when the version line is split off, 1 when the text goes to the driver whole.
    int count;
    const char* first;
    const char* second;    // null when the text must be passed on as it is (same pointer)
};

void PrintTo(const assembly_case& c, std::ostream* os)
{
    *os << c.version << (c.type == GL_VERTEX_SHADER ? " vertex" : " fragment") << (c.lowq ? " lowq" : "")
        << (c.defines ? " defines" : "");
}

class Assembly : public ::testing::TestWithParam<assembly_case> {
protected:
    void TearDown() override
    {
        // The version is global and would otherwise carry over into later tests.
        set_glsl_version(330);
    }
};

TEST_P(Assembly, PutsVersionAndDefinesIntoTheFirstString)
{
    const assembly_case& c = GetParam();
    set_glsl_version(c.version);
    build_options options = {c.lowq, c.defines, false};
    assembled_shader a;
    assemble_shader(c.type, c.text, options, &a);
    ASSERT_EQ(a.count, c.count);
    if (c.count == 1) {
        // Compares the pointers, not the characters: the text itself must be handed over, not a
        // copy.
        EXPECT_EQ(a.parts[0], c.text);
    } else {
        EXPECT_STREQ(a.parts[0], c.first);
        EXPECT_STREQ(a.parts[1], c.second);
        if (c.version == 330) {
            // "#version 330 core" has 17 characters, so text + 17 points at the newline after it.
            // Lower versions need the const rewrite, which cannot be done in the caller's constant
            // text.
            EXPECT_EQ(a.parts[1], c.text + 17) << "330 uses the text in place";
        }
    }
    // Needed in the one-string case too; afterwards the copy pointer must be null, whether or not
    // a copy was made.
    free_assembled_shader(&a);
    EXPECT_EQ(a.copy, nullptr);
}

// LOWQ and the defines reach fragment shaders only, with LOWQ first: the vertex cases ask for both
// and expect the bare version line. The last two texts do not begin with "#version 330 core", so
// they pass through whole, and even the const array at GLSL 130 stays.
INSTANTIATE_TEST_SUITE_P(
    Versions, Assembly,
    ::testing::Values(
        assembly_case{330, GL_FRAGMENT_SHADER, false, nullptr, FRAG, 2, "#version 330 core", FRAG + 17},
        assembly_case{330, GL_FRAGMENT_SHADER, true, "#define BAKE 1", FRAG, 2,
                      "#version 330 core\n#define LOWQ 1\n#define BAKE 1", FRAG + 17},
        assembly_case{330, GL_FRAGMENT_SHADER, false, "#define A 1\n#define B 1", FRAG, 2,
                      "#version 330 core\n#define A 1\n#define B 1", FRAG + 17},
        assembly_case{330, GL_VERTEX_SHADER, true, "#define BAKE 1", FRAG, 2, "#version 330 core", FRAG + 17},
        assembly_case{150, GL_FRAGMENT_SHADER, false, nullptr, FRAG, 2, "#version 150", FRAG_150},
        assembly_case{140, GL_FRAGMENT_SHADER, true, nullptr, FRAG, 2, "#version 140\n#define LOWQ 1", FRAG_150},
        assembly_case{130, GL_VERTEX_SHADER, true, "#define X 1", FRAG, 2, "#version 130", FRAG_150},
        assembly_case{130, GL_FRAGMENT_SHADER, true, nullptr, "#version 150\nconst float a[1] = float[](1.);", 1,
                      nullptr, nullptr},
        assembly_case{150, GL_FRAGMENT_SHADER, false, nullptr, "void main(){}", 1, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<assembly_case>& i) {
        const assembly_case& c = i.param;
        std::string n = "glsl" + std::to_string(c.version) + (c.type == GL_VERTEX_SHADER ? "_vertex" : "_fragment");
        // The two fragment cases at 330 with defines alone or with LOWQ differ in the suffix; the
        // index is passed along for names that would still be equal.
        return param_name(n + (c.lowq ? "_lowq" : "") + (c.defines ? "_defines" : ""), (long)i.index);
    });

TEST_F(Assembly, CutsLongDefinesAtTheHeaderSize)
{
    // Ends at 22 lines of 33 characters, 726 in all. With the 33 characters of the version and
    // LOWQ lines that makes 759, so the cut is reached only while SHADER_HEADER_SIZE is below 760.
    std::string defines;
    while (defines.size() < 700) defines += "#define LONG_NAME_FOR_A_SWITCH 1\n";
    build_options options = {true, defines.c_str(), false};
    assembled_shader a;
    assemble_shader(GL_FRAGMENT_SHADER, FRAG, options, &a);
    std::string header = a.parts[0];
    // One byte of the buffer is kept for the terminating null, so the cut header is still a valid
    // C string.
    EXPECT_EQ(header.size(), (size_t)SHADER_HEADER_SIZE - 1);
    EXPECT_EQ(header, ("#version 330 core\n#define LOWQ 1\n" + defines).substr(0, SHADER_HEADER_SIZE - 1));
    free_assembled_shader(&a);
}

TEST(SharedVertexShader, IsTheFullScreenTriangle)
{
    // Vertices 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so the corners are (-1,-1), (3,-1) and
    // (-1,3), which covers the whole clip square without a vertex buffer. The text has to open
    // with "#version 330 core", or assemble_shader would not replace the version.
    EXPECT_STREQ(shared_vertex_shader,
                 "#version 330 core\nvoid main(){ vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); "
                 "gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n");
}

// ---- the source table ----


std::vector<std::string> table_names()
{
    std::vector<std::string> out;
    // The table ends at a row whose name is null.
    for (const shader_source* s = shader_sources; s->name; ++s) out.push_back(s->name);
    return out;
}

struct table_case {
    std::vector<std::string> files;  // names below "shaders/", in name order
    std::vector<std::string> table;  // expected source names in table order
};

void PrintTo(const table_case& c, std::ostream* os) { *os << c.files.size() << " files"; }

class SourceTable : public ::testing::TestWithParam<table_case> {};

TEST_P(SourceTable, KnownNamesComeInTheirOrderThenTheRest)
{
    fake_files.clear();
    // Each text carries its own file name, so the check below can tell that a name leads to its
    // own source and not to a neighbour's.
    for (const std::string& f : GetParam().files) fake_files.push_back({"shaders/" + f, "#version 330 core\n// " + f});
    // Lies outside "shaders/", so it must not become a source named x.
    fake_files.push_back({"fonts/x.frag", "not a shader"});
    // The cases list their files in mixed order; sorting by path gives the order in which the
    // unknown names are expected.
    std::sort(fake_files.begin(), fake_files.end());
    load_shader_sources_from(fake_each, fake_find);
    EXPECT_EQ(table_names(), GetParam().table);
    for (const std::string& name : GetParam().table) {
        const char* text = find_shader_source(name.c_str());
        ASSERT_NE(text, nullptr) << name;
        EXPECT_NE(std::strstr(text, ("// " + name + ".frag").c_str()), nullptr) << name;
    }
    EXPECT_EQ(find_shader_source("x"), nullptr);
}

std::vector<std::string> all_known()
{
    // The count is fixed, so shader_source_names must hold at least 29 entries, and a longer list
    // needs a new number here.
    return std::vector<std::string>(shader_source_names, shader_source_names + 29);
}

// Takes the list by value and changes only that copy.
std::vector<std::string> with_suffix(std::vector<std::string> names)
{
    for (std::string& n : names) n += ".frag";
    return names;
}

// aaa sorts before the known names but must come after them, which tells the known order from
// plain sorting. notes.txt gives no row as it does not end in .frag, and sub/deep keeps its folder
// in the name.
table_case all_and_more()
{
    table_case c;
    c.files = with_suffix(all_known());
    c.files.push_back("aaa.frag");
    c.files.push_back("zz.frag");
    c.files.push_back("notes.txt");
    c.files.push_back("sub/deep.frag");
    c.table = all_known();
    c.table.push_back("aaa");
    c.table.push_back("sub/deep");
    c.table.push_back("zz");
    return c;
}

// In the third set post.glsl gives no row, although post is a known name, because its ending is
// wrong; mine is unknown and so follows rays.
INSTANTIATE_TEST_SUITE_P(
    FileSets, SourceTable,
    ::testing::Values(table_case{{}, {}},
                      table_case{{"xfade.frag", "bulb.frag", "post.frag"}, {"bulb", "post", "xfade"}},
                      table_case{{"post.glsl", "mine.frag", "hwy.frag", "rays.frag"}, {"hwy", "rays", "mine"}},
                      table_case{with_suffix(all_known()), all_known()},
                      all_and_more()),
    [](const ::testing::TestParamInfo<table_case>& i) {
        return param_name(std::to_string(i.param.files.size()) + "_files", (long)i.index);
    });

// The lookup gives null, as for a file that is not there, so callers need only one check.
TEST(SourceTable, EmptyFileCountsAsNoSource)
{
    fake_files = {{"shaders/kifs.frag", ""}, {"shaders/post.frag", "#version 330 core\n"}};
    load_shader_sources_from(fake_each, fake_find);
    EXPECT_EQ(find_shader_source("kifs"), nullptr);
    EXPECT_NE(find_shader_source("post"), nullptr);
}

TEST(SourceTable, BuiltInTableHoldsTheBuiltInFiles)
{
    // Reads the files built into the program, not fake_files.
    load_shader_sources();
    for (const shader_source* s = shader_sources; s->name; ++s) {
        std::string file = std::string("shaders/") + s->name + ".frag";
        const char* embedded = (const char*)find_embedded(file.c_str(), nullptr);
        // An include has to be expanded into new text, while a file without one is served straight
        // from the embedded bytes, which the pointer comparison proves. The pastel function is
        // looked for as a sign that the shared text was really pasted in.
        if (std::strstr(embedded, "#include \"")) {
            EXPECT_EQ(std::strstr(s->text, "#include \""), nullptr) << file;
            EXPECT_NE(std::strstr(s->text, "vec3 pastel(float t)"), nullptr) << file;
        } else {
            EXPECT_EQ((const void*)embedded, (const void*)s->text) << file;  // used in place
        }
    }
    for (const char* name : shader_source_names) {
        std::string file = std::string("shaders/") + name + ".frag";
        // Holds in both directions: a listed name may lack an embedded file, but then it must have
        // no source either.
        EXPECT_EQ(find_embedded(file.c_str(), nullptr) != nullptr, find_shader_source(name) != nullptr) << name;
    }
}

TEST(SourceTable, IncludeLineIsReplacedByTheSharedFile)
{
    // Three outcomes: kifs gets the shared text, meta names a file that does not exist and keeps
    // its line, and post has the directive inside a comment, where it must be ignored.
    fake_files = {{"shaders/header.glsl", "uniform float T;\n"},
                  {"shaders/kifs.frag", "#version 330 core\n#include \"header.glsl\"\nvoid main() {}\n"},
                  {"shaders/meta.frag", "#version 330 core\n#include \"missing.glsl\"\n"},
                  {"shaders/post.frag", "#version 330 core\n// #include \"header.glsl\" is only a comment here\n"}};
    load_shader_sources_from(fake_each, fake_find);
    // Only the directive is replaced. Its own newline stays behind the one that ends header.glsl,
    // hence the empty line.
    EXPECT_STREQ(find_shader_source("kifs"), "#version 330 core\nuniform float T;\n\nvoid main() {}\n");
    EXPECT_STREQ(find_shader_source("meta"), "#version 330 core\n#include \"missing.glsl\"\n");
    EXPECT_STREQ(find_shader_source("post"), fake_files[3].second.c_str());
    load_shader_sources_from(fake_each, fake_find);  // filled again: the expanded copy is made anew
    EXPECT_STREQ(find_shader_source("kifs"), "#version 330 core\nuniform float T;\n\nvoid main() {}\n");
}

TEST(SourceTable, SeveralIncludeLinesEachReplacedOnceWithoutNesting)
{
    // header.glsl is wanted twice, directly and from crystal.glsl. The direct line is replaced,
    // while the one that arrives with crystal's text stays as it is.
    fake_files = {{"shaders/crystal.glsl", "float crystal;\n#include \"header.glsl\"\n"},
                  {"shaders/header.glsl", "uniform float T;\n"},
                  {"shaders/kifs.frag",
                   "#version 330 core\n#include \"header.glsl\"\n#include \"crystal.glsl\"\nvoid main() {}\n"}};
    load_shader_sources_from(fake_each, fake_find);
    EXPECT_STREQ(find_shader_source("kifs"),
                 "#version 330 core\nuniform float T;\n\nfloat crystal;\n#include \"header.glsl\"\n\nvoid main() {}\n");
}

// ---- low-quality variants ----

TEST(LowqVariant, OnlyEffectsWhoseMainProgramHasTheSwitch)
{
    fake_files.clear();
    for (const char* name : shader_source_names) {
        std::string text = "#version 330 core\n";
        // rd_show has the switch but rd does not, so the effect rd must still report no variant:
        // only the main program counts, not the show program.
        if (!std::strcmp(name, "hwy") || !std::strcmp(name, "lobby") || !std::strcmp(name, "rd_show"))
            text += "#ifdef LOWQ\n#endif\n";
        fake_files.push_back({std::string("shaders/") + name + ".frag", text});
    }
    std::sort(fake_files.begin(), fake_files.end());
    load_shader_sources_from(fake_each, fake_find);
    // Goes through the whole effect table, so effects without the switch are checked for 0 as
    // well.
    for (int e = 0; e < EFFECT_COUNT; ++e) {
        bool expected = !std::strcmp(effect_table[e].key, "hwy") || !std::strcmp(effect_table[e].key, "lobby");
        EXPECT_EQ(has_lowq_variant(effect_table[e].program), expected ? 1 : 0) << effect_table[e].key;
    }
    EXPECT_EQ(has_lowq_variant(nullptr), 0);
    EXPECT_EQ(has_lowq_variant("no_such_program"), 0);
    // Loading an empty file set empties the table, so the program name is valid but has no text to
    // search.
    fake_files.clear();
    load_shader_sources_from(fake_each, fake_find);
    EXPECT_EQ(has_lowq_variant(effect_table[13].program), 0) << "no source, no variant";
}

// ---- an unknown name ----

TEST(BuildProgram, UnknownNameFailsWithoutAnyGLCall)
{
    fake_files = {{"shaders/post.frag", "#version 330 core\n"}};
    load_shader_sources_from(fake_each, fake_find);
    std::memset(&gl, 0, sizeof gl);  // any GL call would crash
    clear_shader_messages();
    // Marked values: a failed build must leave the caller's old program and uniform locations
    // alone, checked at the end on the first and last members.
    effect_uniforms u = {7, 1, 2, 3, 4, 5, 6, 7};
    program_build b;
    testing::internal::CaptureStderr();
    EXPECT_EQ(build_program("nope", &u, &b), 1);
    EXPECT_TRUE(b.done);
    EXPECT_EQ(b.program, 0u);
    // Cleared by hand so that finish_program has to set it again itself, and report failure for a
    // build that has no program.
    b.done = false;
    EXPECT_EQ(finish_program(&b), 1);
    EXPECT_TRUE(b.done);
    std::string err = testing::internal::GetCapturedStderr();
    // The message appears once although both calls fail, so finish_program must not report it
    // again.
    EXPECT_EQ(err, "no shader nope\n");
    EXPECT_EQ(u.program, 7u);
    EXPECT_EQ(u.D, 7);
}

}  // namespace
