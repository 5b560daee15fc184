// The GPU layer against a real OpenGL 3.3 core context (a hidden SDL window under Xvfb).
#include "gpu/gl.h"
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "support/fake_files.h"

namespace {

// ---- a fake source table ----


// Colours the pixel by its position over R, T in blue and the music vector M added on top.
const char* const GRADIENT =
    "#version 330 core\n"
    "uniform vec2 R;\n"
    "uniform float T;\n"
    "uniform vec4 M;\n"
    "const vec4 TINT[2] = vec4[2](vec4(0.0), vec4(0.0));\n"
    "const float ONE = 1.0;\n"
    "out vec4 o;\n"
    "float keep(const float x) { return x; }\n"
    "void main() { o = vec4(gl_FragCoord.xy / R, keep(T), ONE) + M + TINT[int(T)]; }\n";

// The statement in main lacks its semicolon, so this source fails at the compile step and no link
// is reached.
const char* const SYNTAX_ERROR = "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(1.0) }\n";

// Compiles, but calls a function that is declared and never defined: only the link fails.
const char* const LINK_ERROR = "#version 330 core\nout vec4 o;\nvec4 elsewhere();\nvoid main() { o = elsewhere(); }\n";

// Uses the define that lowq_enabled adds.
const char* const NEEDS_LOWQ = "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(LOWQ); }\n";

// Functions a test uses to look at GL objects; the layer itself does not need them.
typedef GLboolean(APIENTRY* is_object_fn)(GLuint name);
// SDL hands back untyped addresses, so these casts are the only signature check. A wrong argument
// list or a dropped APIENTRY would compile and then corrupt the call.
typedef void(APIENTRY* get_tex_level_fn)(GLenum target, GLint level, GLenum pname, GLint* params);
typedef void(APIENTRY* get_tex_parameter_fn)(GLenum target, GLenum pname, GLint* params);

// Fixture with one hidden window and context for a whole suite. Each test starts with the fake
// sources, no shader messages and an empty target pool. It must end with no GL error pending.
class Gpu : public ::testing::Test {
protected:
    static SDL_Window* window;
    static SDL_GLContext context;

    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL applies these attributes only to windows and contexts made afterwards, so they have
        // to come before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        // The window only carries the context. The tests draw into and read from framebuffer
        // objects, so hiding it changes no result.
        window = SDL_CreateWindow("gl_gpu", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        // Creating the context also makes it current, which the lookup of entry points relies on.
        // gl_init_state calls through them and so has to come last.
        ASSERT_EQ(gl_load_entry_points(SDL_GL_GetProcAddress), 0);
        gl_init_state();
    }

    static void TearDownTestSuite()
    {
        // The pool's textures and framebuffers belong to the context, so they are freed while it
        // still exists.
        free_target_pool();
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }

    void SetUp() override
    {
        // Skipping here keeps the test body from calling GL when no context was made.
        if (!context) GTEST_SKIP() << "no GL context";
        // build_program is given the bare name: "gradient" is found as shaders/gradient.frag.
        fake_files = {{"shaders/gradient.frag", GRADIENT},
                 {"shaders/link_error.frag", LINK_ERROR},
                 {"shaders/needs_lowq.frag", NEEDS_LOWQ},
                 {"shaders/syntax_error.frag", SYNTAX_ERROR}};
        load_shader_sources_from(fake_each, fake_find);
        clear_shader_messages();
        // The pool outlives a single test. Without this, targets of an earlier test would be
        // included in target_pool_count() and could trigger a flush too early.
        free_target_pool();
    }

    void TearDown() override
    {
        // The GLSL version is global state. A test that set 130 or 999 would otherwise pass it on
        // to the next one.
        set_glsl_version(330);
        // GL keeps an error flag until it is read, so a bad call anywhere in the test shows up
        // here, though not which call it was.
        EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
    }

    // False for a deleted name, and also for one that was generated but never bound.
    static bool is_texture(GLuint name) { return ((is_object_fn)SDL_GL_GetProcAddress("glIsTexture"))(name); }
    static bool is_framebuffer(GLuint name)
    {
        return ((is_object_fn)SDL_GL_GetProcAddress("glIsFramebuffer"))(name);
    }

    // The RGBA bytes of one pixel of a framebuffer.
    static std::vector<int> pixel(GLuint framebuffer, int x, int y)
    {
        unsigned char p[4] = {};
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return {p[0], p[1], p[2], p[3]};
    }

    // Draws the program's full-screen triangle into the target with R = its size, T and M as given.
    static void draw(const effect_uniforms& u, const render_target* t, float time)
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        gl.Viewport(0, 0, t->width, t->height);
        // Uniform calls write to the program in use, so this has to precede them.
        gl.UseProgram(u.program);
        gl.Uniform2f(u.R, (float)t->width, (float)t->height);
        gl.Uniform1f(u.T, time);
        // GRADIENT adds M to its colour, so zeros leave position, time and ONE as the only inputs.
        // The time also indexes TINT through int(T), so it must stay below 2.
        gl.Uniform4f(u.M, 0, 0, 0, 0);
        // No vertex data is supplied here, but a core context still refuses to draw without a
        // bound vertex array. FixedStateIsSet checks that one is bound.
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        gl.UseProgram(0);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static bool messages_contain(const char* text) { return std::strstr(shader_messages(), text) != nullptr; }
};

// Static storage starts out null, which is what SetUp tests for when context creation never
// succeeded.
SDL_Window* Gpu::window;
SDL_GLContext Gpu::context;

TEST_F(Gpu, FixedStateIsSet)
{
    GLint vertex_array = 0, alignment = 0;
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_NE(vertex_array, 0);
    EXPECT_EQ(alignment, 1);
    // Both start at 1, the wrong answer, so a query that writes nothing cannot pass.
    GLint blend = 1, depth = 1;
    gl.GetIntegerv(GL_BLEND, &blend);
    gl.GetIntegerv(GL_DEPTH_TEST, &depth);
    EXPECT_EQ(blend, 0);
    EXPECT_EQ(depth, 0);
}

// ---- building programs ----

class GpuVersions : public Gpu, public ::testing::WithParamInterface<int> {};

// Building takes two steps: build_program starts the work and returns with done still false, then
// finish_program collects the result and fills in the uniforms.
TEST_P(GpuVersions, BuildsLinksAndDrawsTheFullScreenTriangle)
{
    set_glsl_version(GetParam());
    // finish_program gets only the build record yet fills u, so u must stay alive and in place
    // until the build is finished.
    effect_uniforms u = {};
    program_build b;
    ASSERT_EQ(build_program("gradient", &u, &b), 0);
    EXPECT_FALSE(b.done);
    EXPECT_NE(b.program, 0u);
    ASSERT_EQ(finish_program(&b), 0) << shader_messages();
    EXPECT_TRUE(b.done);
    EXPECT_EQ(u.program, b.program);
    EXPECT_GE(u.R, 0);
    EXPECT_GE(u.T, 0);
    EXPECT_GE(u.M, 0);
    // GRADIENT declares only R, T and M. GL reports location -1 for a uniform the program lacks,
    // and setting a uniform at -1 is silently ignored.
    EXPECT_EQ(u.F, -1);
    EXPECT_EQ(u.P, -1);
    EXPECT_EQ(u.U, -1);
    EXPECT_EQ(u.D, -1);

    render_target* t = pooled_target(64, 36, TARGET_PICTURE);
    draw(u, t, 0.25f);
    // Pixel centres over R: every corner of the viewport is covered by the one triangle.
    EXPECT_EQ(pixel(t->framebuffer, 0, 0), (std::vector<int>{2, 4, 64, 255}));
    // Worked values: at (0, 0) red is 0.5 / 64 * 255 = 1.99, so 2, and green 0.5 / 36 * 255 =
    // 3.54, so 4. At (63, 35) they are 253.0 and 251.5, just under the half. Blue is 0.25 * 255 =
    // 63.75, so 64.
    EXPECT_EQ(pixel(t->framebuffer, 63, 35), (std::vector<int>{253, 251, 64, 255}));
    EXPECT_EQ(shader_messages()[0], 0) << shader_messages();
    gl.DeleteProgram(u.program);
}

INSTANTIATE_TEST_SUITE_P(Glsl, GpuVersions, ::testing::Values(330, 150, 140, 130),
                         [](const ::testing::TestParamInfo<int>& i) { return "glsl" + std::to_string(i.param); });

TEST_F(Gpu, CompileErrorGoesToShaderMessagesAndLeavesUniformsAlone)
{
    // Recognisable values in every field: a failed build must not write any of them. The program
    // and D, at the two ends of the list, are checked below.
    effect_uniforms u = {99, 1, 2, 3, 4, 5, 6, 7};
    program_build b;
    // Starting succeeds even with a broken source. Compile errors come out only in finish_program.
    ASSERT_EQ(build_program("syntax_error", &u, &b), 0);
    EXPECT_EQ(finish_program(&b), 1);
    EXPECT_TRUE(b.done);
    EXPECT_TRUE(messages_contain("shader syntax_error:\n")) << shader_messages();
    EXPECT_FALSE(messages_contain("shader vs:"));
    EXPECT_FALSE(messages_contain("link "));
    EXPECT_EQ(u.program, 99u);
    EXPECT_EQ(u.D, 7);
}

TEST_F(Gpu, VertexErrorIsReportedUnderVsWithoutALinkMessage)
{
    set_glsl_version(999);  // a version no driver knows: both shaders fail
    effect_uniforms u = {};
    program_build b;
    ASSERT_EQ(build_program("gradient", &u, &b), 0);
    EXPECT_EQ(finish_program(&b), 1);
    EXPECT_TRUE(messages_contain("shader vs:\n")) << shader_messages();
    // Both shaders are reported, so a failing vertex shader does not hide the fragment shader's
    // message.
    EXPECT_TRUE(messages_contain("shader gradient:\n")) << shader_messages();
    EXPECT_FALSE(messages_contain("link "));
    EXPECT_EQ(u.program, 0u);
}

TEST_F(Gpu, LinkErrorIsReportedWithTheName)
{
    effect_uniforms u = {};
    program_build b;
    ASSERT_EQ(build_program("link_error", &u, &b), 0);
    EXPECT_EQ(finish_program(&b), 1);
    EXPECT_TRUE(messages_contain("link link_error:\n")) << shader_messages();
    // No compile message may appear, which shows that both shaders compiled and only the link
    // failed.
    EXPECT_FALSE(messages_contain("shader "));
}

TEST_F(Gpu, LowQualityDefineReachesTheFragmentShader)
{
    effect_uniforms plain = {}, lowq = {};
    program_build a, b;
    ASSERT_EQ(build_program("needs_lowq", &plain, &a), 0);
    EXPECT_EQ(finish_program(&a), 1) << "LOWQ is undefined without the switch";
    // Drops the expected failure of the first build, so that the second assertion prints only its
    // own messages.
    clear_shader_messages();
    build_options options = {};
    options.lowq = true;
    ASSERT_EQ(build_program("needs_lowq", &lowq, &b, options), 0);
    EXPECT_EQ(finish_program(&b), 0) << shader_messages();
    EXPECT_NE(lowq.program, 0u);
}

// Starts four builds before finishing any, so the records must not share state. Completion is
// polled where the driver compiles in parallel; elsewhere finish_program is simply called and may
// wait.
TEST_F(Gpu, ManyBuildsInFlightThenFinishedInAnyOrder)
{
    const int n = 4;
    effect_uniforms u[n] = {};
    program_build b[n];
    int parallel = gl_parallel_compile();
    for (int i = 0; i < n; ++i) ASSERT_EQ(build_program("gradient", &u[i], &b[i]), 0);
    int left = n;
    // The sweep limit turns a build that never completes into a failure of the check on left. With
    // 1 ms of sleep per sweep that takes at least 100 seconds.
    for (int sweep = 0; left > 0 && sweep < 100000; ++sweep) {
        // Runs backwards, so builds that are all ready finish as 3, 2, 1, 0, the reverse of their
        // start.
        for (int i = n - 1; i >= 0; --i) {
            // Skipping finished builds keeps each from being finished twice and from lowering left
            // twice.
            if (b[i].done || (parallel && !build_completed(&b[i]))) continue;
            EXPECT_EQ(finish_program(&b[i]), 0) << shader_messages();
            --left;
        }
        if (left) SDL_Delay(1);
    }
    EXPECT_EQ(left, 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(build_completed(&b[i]));
        EXPECT_NE(u[i].program, 0u);
    }
}

TEST_F(Gpu, KeepBinaryAsksForARetrievableBinary)
{
    build_options options = {};
    options.keep_binary = true;
    effect_uniforms u = {};
    program_build b;
    ASSERT_EQ(build_program("gradient", &u, &b, options), 0);
    ASSERT_EQ(finish_program(&b), 0);
    GLint hint = 0;
    // The driver honours this hint only if it was set before the link, so it has to travel with
    // the build options.
    gl.GetProgramiv(u.program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, &hint);
    EXPECT_EQ(hint, 1);
}

// ---- textures and render targets ----

struct format_case {
    GLint internal_format;
    GLenum pixel_type;
    GLint filter;
};

// Also serves as the test name, where googletest accepts only letters, digits and underscores. An
// unlisted format becomes "format" plus its number.
std::string format_name(const format_case& c)
{
    std::string n = c.internal_format == GL_RGBA8 ? "RGBA8" : c.internal_format == GL_RGBA16F ? "RGBA16F"
                  : c.internal_format == GL_RGBA32F ? "RGBA32F" : "format" + std::to_string(c.internal_format);
    return n + (c.filter == GL_LINEAR ? "_linear" : "_nearest");
}

// googletest finds this by argument type and prints the name in failures instead of the raw bytes
// of the struct.
void PrintTo(const format_case& c, std::ostream* os) { *os << format_name(c); }

class GpuFormats : public Gpu, public ::testing::WithParamInterface<format_case> {};

TEST_P(GpuFormats, RenderTargetIsCompleteClearedAndFreed)
{
    const format_case& c = GetParam();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // An incomplete framebuffer is logged to stderr, so empty output means creation raised no
    // complaint.
    testing::internal::CaptureStderr();
    render_target t = make_render_target(12, 6, c.internal_format, c.pixel_type, c.filter);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(t.width, 12);
    EXPECT_EQ(t.height, 6);
    GLint viewport[4] = {}, bound = -1;
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Making a target leaves the viewport at the target's size. Code that draws elsewhere
    // afterwards has to set its own, as draw does.
    EXPECT_EQ(viewport[2], 12);
    EXPECT_EQ(viewport[3], 6);
    EXPECT_EQ(bound, 0);

    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    EXPECT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    // A cleared target can never hold -1, so a read that fails is noticed. Pixel (11, 5) is the
    // far corner of 12 x 6, and the clear is to opaque black.
    float p[4] = {-1, -1, -1, -1};
    gl.ReadPixels(11, 5, 1, 1, GL_RGBA, GL_FLOAT, p);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[3], 1.0f);

    auto tex_parameter = (get_tex_parameter_fn)SDL_GL_GetProcAddress("glGetTexParameteriv");
    auto tex_level = (get_tex_level_fn)SDL_GL_GetProcAddress("glGetTexLevelParameteriv");
    GLint format = 0, min_filter = 0, mag_filter = 0, wrap = 0;
    gl.BindTexture(GL_TEXTURE_2D, t.texture);
    tex_level(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(format, c.internal_format);
    EXPECT_EQ(min_filter, c.filter);
    EXPECT_EQ(mag_filter, c.filter);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

    // Freeing zeroes the record, so the copy keeps the old names for asking GL whether the objects
    // are gone.
    render_target copy = t;
    free_render_target(&t);
    EXPECT_EQ(t.texture, 0u);
    EXPECT_EQ(t.framebuffer, 0u);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    EXPECT_FALSE(is_texture(copy.texture));
    EXPECT_FALSE(is_framebuffer(copy.framebuffer));
    free_render_target(&t);  // an empty record stays empty
    EXPECT_EQ(t.texture, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, GpuFormats,
                         ::testing::Values(format_case{GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR},
                                           format_case{GL_RGBA32F, GL_FLOAT, GL_NEAREST},
                                           format_case{GL_RGBA16F, GL_HALF_FLOAT, GL_NEAREST},
                                           format_case{GL_RGBA16F, GL_HALF_FLOAT, GL_LINEAR}),
                         [](const ::testing::TestParamInfo<format_case>& i) { return format_name(i.param); });

TEST_F(Gpu, OneChannelTextureTakesRowsOfAnyLength)
{
    // Rows of 3 bytes: only tightly packed uploads read them right.
    const unsigned char mask[3 * 2] = {10, 20, 30, 40, 50, 60};
    // With GL's default alignment of 4 the second row would be read from byte 4, giving 50 instead
    // of 40, and would run past the array.
    GLuint texture = gl_create_texture(3, 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, mask);
    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, texture);
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    unsigned char back[6] = {};
    // Reading back pads rows as well: at alignment 4 the second row would land on bytes 4 to 6 and
    // overrun the 6 bytes of back. The default is restored afterwards.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, 3, 2, GL_RED, GL_UNSIGNED_BYTE, back);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(std::vector<int>(back, back + 6), std::vector<int>(mask, mask + 6));
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &texture);
}

// ---- the pool ----

TEST_F(Gpu, PoolReusesBySizeAndTag)
{
    render_target* a = pooled_target(16, 8, TARGET_PICTURE);
    // The name is kept because an unchanged pointer alone would not show whether the entry's
    // texture had been remade.
    GLuint a_texture = a->texture;
    render_target* b = pooled_target(16, 8, TARGET_INCOMING);
    EXPECT_NE(a, b);
    EXPECT_NE(a_texture, b->texture);
    EXPECT_EQ(pooled_target(16, 8, TARGET_PICTURE), a);
    EXPECT_EQ(a->texture, a_texture);
    // Same area with the sides swapped: width and height must each match. The count ends at 3
    // because the repeated request for a added nothing.
    render_target* c = pooled_target(8, 16, TARGET_PICTURE);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->width, 8);
    EXPECT_EQ(c->height, 16);
    EXPECT_EQ(target_pool_count(), 3);
}

TEST_F(Gpu, TwentyFifthRequestFlushesThePool)
{
    std::vector<render_target> made;
    render_target* first = nullptr;
    for (int i = 0; i < TARGET_POOL_SIZE; ++i) {
        // Widths run from 4 to 27, so all requests differ in size and none is served from an
        // earlier entry.
        render_target* t = pooled_target(4 + i, 4, i % 3);
        if (i == 0) first = t;
        made.push_back(*t);
    }
    EXPECT_EQ(target_pool_count(), 24);
    EXPECT_EQ(pooled_target(4 + 23, 4, 23 % 3)->texture, made[23].texture) << "a known size does not flush";
    EXPECT_EQ(target_pool_count(), 24);

    render_target* fresh = pooled_target(100, 4, TARGET_MIXED);
    // The entry's storage is reused, so a pointer from before a flush now describes another
    // target. Callers must not keep one across requests for new sizes.
    EXPECT_EQ(fresh, first) << "the first entry of a fresh pool";
    EXPECT_EQ(fresh->width, 100);
    EXPECT_EQ(target_pool_count(), 1);
    for (const render_target& t : made) {
        // GL may hand a deleted name out again, so an old name may be alive if it is the one the
        // fresh target received.
        EXPECT_FALSE(is_texture(t.texture) && t.texture != fresh->texture);
        EXPECT_FALSE(is_framebuffer(t.framebuffer) && t.framebuffer != fresh->framebuffer);
    }
    // This was the very first request. The count rising to 2 shows it was made again and not
    // found.
    render_target* again = pooled_target(4, 4, 0);
    EXPECT_EQ(target_pool_count(), 2) << "earlier sizes are made anew";
    EXPECT_TRUE(is_texture(again->texture));
}

TEST_F(Gpu, IncompleteTargetIsLoggedAndStillPooled)
{
    testing::internal::CaptureStderr();
    // A texture of size zero cannot complete a framebuffer, which gives a failure that does not
    // depend on the driver's format support.
    render_target* t = pooled_target(0, 0, TARGET_PICTURE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fbo 0x0 incomplete\n");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->framebuffer, 0u);
    EXPECT_EQ(target_pool_count(), 1);
    // The failed target is found again like any other, so the same request does not create it
    // anew.
    EXPECT_EQ(pooled_target(0, 0, TARGET_PICTURE), t);
    // Reading the flag clears it, which keeps the check in TearDown from failing on this expected
    // error.
    gl.GetError();  // the clear of an incomplete framebuffer may set an error
}

}  // namespace
