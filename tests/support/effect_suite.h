// The shared fixture of the effect program tests: one hidden GL context per test program, the logo
// texture, each program built once per process, the reference-frame and GLSL-version checks.
#pragma once
#include "diagnostics/log.h"
#include "gpu/shader.h"
#include "support/effect_checks.h"
#include "support/effect_inputs.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <string>

class EffectSuite : public ::testing::Test {
protected:
    static GLuint logo;
    static std::map<std::string, test_program>* programs;

    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        load_shader_sources();
        logo = make_logo_texture();
        programs = new std::map<std::string, test_program>();
    }
    static void TearDownTestSuite()
    {
        for (auto& p : *programs) gl.DeleteProgram(p.second.program);
        delete programs;
        programs = nullptr;
        if (logo) gl.DeleteTextures(1, &logo);
        logo = 0;
        close_test_context();
    }
    void SetUp() override { clear_shader_messages(); }
    void TearDown() override { set_glsl_version(330); }

    // The built-in program at GLSL 330, built on first use in this process.
    static const test_program& built(const char* name)
    {
        auto it = programs->find(name);
        if (it == programs->end()) it = programs->emplace(name, build_test_program(name)).first;
        return it->second;
    }

    // A probe of the program (its functions called by probe_main), built on first use in this suite.
    static const test_program& built_probe(const char* name, const char* probe_main)
    {
        std::string key = std::string("probe ") + name + "\n" + probe_main;
        auto it = programs->find(key);
        if (it == programs->end())
            it = programs->emplace(key, build_program_from_text(probe_source(name, probe_main).c_str())).first;
        return it->second;
    }

    // Draws the program at the moment's T, M and U (the logo on P for vantora).
    static std::vector<float> draw_moment(const char* name, const effect_moment& m, int width, int height)
    {
        const test_program& p = built(name);
        if (!p.program) return {};
        return draw_and_read(p, moment_draw(m, width, height, logo));
    }

    // The program at its reference moment against its reference frame: 99.5 % of the channels within 3/255.
    static void expect_reference_frame(const char* name)
    {
        const effect_moment* m = find_effect_moment(name);
        ASSERT_NE(m, nullptr) << name;
        int w = 0, h = 0;
        std::vector<float> reference = load_reference_frame(name, &w, &h);
        ASSERT_FALSE(reference.empty()) << "no reference frame for " << name;
        std::vector<float> px = draw_moment(name, *m, w, h);
        ASSERT_FALSE(px.empty()) << shader_messages();
        EXPECT_GE(share_within(px, reference, 3.0f / 255.0f), 0.995) << name;
    }

    // The program compiles and links at the GLSL version; at 130 it also draws what it draws at 330.
    static void expect_builds_at(const char* name, int version)
    {
        set_glsl_version(version);
        test_program p = build_test_program(name);
        set_glsl_version(330);
        ASSERT_NE(p.program, 0u) << name << " at " << version << ":\n" << shader_messages();
        if (version == 130) {
            const effect_moment* m = find_effect_moment(name);
            ASSERT_NE(m, nullptr) << name;
            std::vector<float> older = draw_and_read(p, moment_draw(*m, 64, 36, logo));
            EXPECT_EQ(mean_difference(older, draw_moment(name, *m, 64, 36)), 0.0) << name;
        }
        gl.DeleteProgram(p.program);
    }
};

// One program at one GLSL version, for the version tables.
struct program_version {
    const char* program;
    int version;
};

inline void PrintTo(const program_version& v, std::ostream* os)
{
    *os << v.program << " at " << v.version;
}

inline void PrintTo(const effect_moment& m, std::ostream* os)
{
    *os << m.program << " at T " << m.time;
}

inline std::string program_version_name(const ::testing::TestParamInfo<program_version>& i)
{
    return std::string(i.param.program) + "_glsl" + std::to_string(i.param.version);
}

inline std::string program_name(const ::testing::TestParamInfo<const char*>& i)
{
    return i.param;
}

// Every program of the list at GLSL 150 and 130 (330 is what every other test builds).
inline std::vector<program_version> older_versions(std::initializer_list<const char*> programs)
{
    std::vector<program_version> out;
    for (const char* p : programs) {
        out.push_back({p, 150});
        out.push_back({p, 130});
    }
    return out;
}

// The tests every group of programs has: each against its reference frame, each built at GLSL 150 and 130.
#define EFFECT_GROUP_TESTS(Group, ...)                                                                   \
    class Group##Frame : public EffectSuite, public ::testing::WithParamInterface<const char*> {};     \
    TEST_P(Group##Frame, MatchesTheReferenceFrame) { expect_reference_frame(GetParam()); }              \
    INSTANTIATE_TEST_SUITE_P(Group, Group##Frame, ::testing::Values(__VA_ARGS__), program_name);        \
    class Group##Version : public EffectSuite, public ::testing::WithParamInterface<program_version> {}; \
    TEST_P(Group##Version, Builds) { expect_builds_at(GetParam().program, GetParam().version); }        \
    INSTANTIATE_TEST_SUITE_P(Group, Group##Version, ::testing::ValuesIn(older_versions({__VA_ARGS__})), \
                             program_version_name);

#define EFFECT_SUITE_STATICS                                 \
    GLuint EffectSuite::logo = 0;                            \
    std::map<std::string, test_program>* EffectSuite::programs = nullptr;
