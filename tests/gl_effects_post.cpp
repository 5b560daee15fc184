// The post pass and the transition mixer drawn by a real (software) OpenGL driver and read back.
#include "diagnostics/log.h"
#include "draw/canvas.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

const float INK[3] = {0.110f, 0.094f, 0.188f};
const float PAPER[3] = {0.969f, 0.941f, 0.902f};
// About 0.0184 in all: 0.0125 of grain plus 0.0059 of rounding, or 4.7 steps of a byte.
const float GRAIN = 0.0125f + 1.5f / 255.0f;  // half the grain amplitude and the 8-bit rounding

// The scene canvas is shared by the whole suite and keeps its pixels from test to test, so each
// test paints all of it before drawing. A test then makes its own target, builds a request for it
// and reads the result back.
class PostPass : public ::testing::Test {
protected:
    static canvas* scene;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        ASSERT_EQ(build_shared_programs(), 0) << shader_messages();
        make_layer_textures();
        // NoGlitchLooksTheSameForEverySeed and SceneSourceIsUpright write out this size in
        // numbers, so a change here must be made there too.
        scene = canvas_create(960, 540);
    }
    static void TearDownTestSuite()
    {
        canvas_free(scene);
        close_test_context();
        effect_gpu_forget();
    }

    // A scene-layer request into target, the picture rectangle given, every accent 0.
    static draw_request scene_request(const render_target& target, int x, int y, int w, int h)
    {
        draw_request r = {};
        r.effect = -1;
        r.canvas = scene;
        r.picture_width = w;
        r.picture_height = h;
        r.viewport_x = x;
        r.viewport_y = y;
        r.viewport_width = w;
        r.viewport_height = h;
        r.target_framebuffer = target.framebuffer;
        r.target_width = target.width;
        r.target_height = target.height;
        // One fixed time for every request, so that two draws differ only by what the test
        // changed. The seed test compares whole pictures exactly and relies on this.
        r.post_time = 2.0f;
        return r;
    }

    // The request must have been made for the same target t: the pass draws into the framebuffer
    // named in r, while the pixels are read from t.
    static std::vector<float> draw(const draw_request& r, const render_target& t)
    {
        post_pass(r);
        return read_target(t);
    }

    // Four floats per pixel, bottom row first: in a picture 160 wide, (80, 45) starts at float (45
    // * 160 + 80) * 4 = 29120. The pointer holds only as long as px is neither destroyed nor
    // resized.
    static const float* at(const std::vector<float>& px, int width, int x, int y) { return &px[((size_t)y * width + x) * 4]; }
};
canvas* PostPass::scene = nullptr;

TEST_F(PostPass, InvertSwapsPaperAndInk)
{
    render_target t = make_render_target(160, 90, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    // Both directions are tried: paper must come out as ink, then ink as paper.
    for (int k = 0; k < 2; k++) {
        const float* from = k == 0 ? PAPER : INK;
        const float* to = k == 0 ? INK : PAPER;
        canvas_fill(scene, rgba{from[0], from[1], from[2], 1.0f}, BLEND_NORMAL);
        draw_request r = scene_request(t, 0, 0, 160, 90);
        r.invert = 1.0f;
        std::vector<float> px = draw(r, t);
        const float* centre = at(px, 160, 80, 45);
        // Only the centre is compared, because the vignette hardly counts there: by the formula in
        // VignetteDarkensTheCorners it takes off about 0.00002 at this pixel, against a tolerance
        // of about 0.02.
        for (int c = 0; c < 3; c++) EXPECT_NEAR(centre[c], to[c], GRAIN + 0.002f) << k << " channel " << c;
    }
    free_render_target(&t);
}

TEST_F(PostPass, TallOutputLetterboxesSixtyRows)
{
    render_target t = make_render_target(1920, 1200, GL_RGBA8, GL_UNSIGNED_BYTE, GL_NEAREST);
    canvas_fill(scene, rgba{0.9f, 0.9f, 0.9f, 1.0f}, BLEND_NORMAL);
    std::vector<unsigned char> px((size_t)1920 * 1200 * 4);
    // A picture 1080 rows high placed at row 60 of 1200 covers rows 60 to 1139, which leaves 60
    // rows below it and 60 above.
    post_pass(scene_request(t, 0, 60, 1920, 1080));
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.ReadPixels(0, 0, 1920, 1200, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Adds up red and green only. Alpha must stay out of the sum, since a black bar may well be
    // opaque.
    auto row_sum = [&](int y) {
        long s = 0;
        for (int x = 0; x < 1920; x++) s += px[((size_t)y * 1920 + x) * 4] + px[((size_t)y * 1920 + x) * 4 + 1];
        return s;
    };
    // Rows 59 and 1140 are the last ones outside the picture, 60 and 1139 the first ones inside,
    // so a shift by a single row fails here or in the next loop.
    for (int y : {0, 30, 59, 1140, 1170, 1199}) EXPECT_EQ(row_sum(y), 0) << "row " << y;
    // The limit is an average of 100 out of 255 over both channels, low enough to leave room for
    // the vignette on the outer rows.
    for (int y : {60, 600, 1139}) EXPECT_GT(row_sum(y), 1920L * 2 * 100) << "row " << y;
    // The picture's own coordinates start at its corner: its centre is the vignette's brightest place.
    const unsigned char* centre = &px[((size_t)600 * 1920 + 960) * 4];
    // 0.9 * 255 is 229.5, and the 5 steps allowed are GRAIN in bytes (4.7) rounded up.
    EXPECT_NEAR(centre[0], 0.9 * 255, 5);
    free_render_target(&t);
}

TEST_F(PostPass, NoGlitchLooksTheSameForEverySeed)
{
    render_target t = make_render_target(160, 90, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    for (int y = 0; y < 540; y++)
        for (int x = 0; x < 960; x++) {
            // Red rises from 0 to 255 across, green from 0 to 255 down, and blue changes from
            // pixel to pixel, so a displaced part of the picture would show in the comparison.
            unsigned char* p = scene->px + ((size_t)y * 960 + x) * 4;
            p[0] = (unsigned char)(x * 255 / 959);
            p[1] = (unsigned char)(y * 255 / 539);
            p[2] = (unsigned char)((x ^ y) & 255);
            p[3] = 255;
        }
    draw_request r = scene_request(t, 0, 0, 160, 90);
    std::vector<float> first;
    for (float seed : {0.0f, 0.37f, 5.5f, 123.25f}) {
        r.glitch_seed = seed;
        std::vector<float> px = draw(r, t);
        // The first seed's picture is the reference; the others must equal it float for float,
        // with no tolerance.
        if (first.empty()) first = px;
        else EXPECT_EQ(px, first) << "seed " << seed;
    }
    // The counter-check: the seed is one already used in the loop, so the glitch amount alone
    // accounts for the difference. Without it the test would also pass if the glitch did nothing
    // at all.
    r.glitch = 0.9f;
    r.glitch_seed = 0.37f;
    EXPECT_NE(draw(r, t), first) << "a glitch does change the picture";
    free_render_target(&t);
}

TEST_F(PostPass, SceneSourceIsUpright)
{
    render_target t = make_render_target(160, 90, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    canvas_fill(scene, rgba{0.0f, 0.0f, 0.9f, 1.0f}, BLEND_NORMAL);
    fill_rect(scene, 0, 0, 960, 270, rgba{0.9f, 0.0f, 0.0f, 1.0f}, BLEND_NORMAL);  // the canvas's top half
    std::vector<float> px = draw(scene_request(t, 0, 0, 160, 90), t);
    // Row 80 of 90 lies near the top of the picture and must be red; row 10 must be blue. A
    // picture drawn upside down swaps the two.
    const float* top = at(px, 160, 80, 80);     // read back bottom row first
    const float* bottom = at(px, 160, 80, 10);
    EXPECT_GT(top[0], 0.6f);
    EXPECT_LT(top[2], 0.1f);
    EXPECT_GT(bottom[2], 0.6f);
    EXPECT_LT(bottom[0], 0.1f);
    free_render_target(&t);
}

TEST_F(PostPass, VignetteDarkensTheCorners)
{
    render_target t = make_render_target(160, 90, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    canvas_fill(scene, rgba{0.8f, 0.8f, 0.8f, 1.0f}, BLEND_NORMAL);
    std::vector<float> px = draw(scene_request(t, 0, 0, 160, 90), t);
    float v = 0.8f;  // 204/255
    for (int corner = 0; corner < 4; corner++) {
        // Bit 0 of corner picks the right column and bit 1 the top row: corner 3 is (159, 89).
        int x = corner & 1 ? 159 : 0, y = corner & 2 ? 89 : 0;
        float dx = (x + 0.5f) / 160 - 0.5f, dy = (y + 0.5f) / 90 - 0.5f;
        // At pixel (0, 0), dx is -0.4969 and dy -0.4944, their squares add up to 0.491, and 0.8 *
        // (1 - 0.56 * 0.491) gives 0.580. With the grain on top that is still under the 0.6 of the
        // next check.
        EXPECT_NEAR(at(px, 160, x, y)[1], v * (1 - 0.56f * (dx * dx + dy * dy)), GRAIN) << corner;
        EXPECT_LT(at(px, 160, x, y)[1], 0.8f * 0.75f);
    }
    EXPECT_NEAR(at(px, 160, 80, 45)[1], v, GRAIN);
    free_render_target(&t);
}

TEST_F(PostPass, OverlayIsCompositedOverThePicture)
{
    render_target t = make_render_target(160, 90, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    canvas_fill(scene, rgba{0.0f, 0.0f, 0.0f, 1.0f}, BLEND_NORMAL);
    // The overlay has a size of its own, unlike the scene's or the target's; its left half must
    // still land on the target's left half, so x = 40 is white and x = 120 stays black.
    canvas* overlay = canvas_create(1280, 720);
    fill_rect(overlay, 0, 0, 640, 720, rgba{1.0f, 1.0f, 1.0f, 1.0f}, BLEND_NORMAL);  // its left half
    draw_request r = scene_request(t, 0, 0, 160, 90);
    r.overlay = overlay;
    r.overlay_changed = 1;
    std::vector<float> px = draw(r, t);
    EXPECT_GT(at(px, 160, 40, 45)[0], 0.9f);
    EXPECT_LT(at(px, 160, 120, 45)[0], 0.05f);
    // The canvas is emptied but not reported as changed, so the pass must go on showing the white
    // half it took before. Whoever edits an overlay has to set overlay_changed for the edit to
    // appear.
    canvas_clear(overlay);
    r.overlay_changed = 0;
    px = draw(r, t);
    EXPECT_GT(at(px, 160, 40, 45)[0], 0.9f) << "kept until the overlay changes";
    r.overlay_changed = 1;
    px = draw(r, t);
    EXPECT_LT(at(px, 160, 40, 45)[0], 0.05f);
    canvas_free(overlay);
    free_render_target(&t);
}

// The mixer program alone over two known pictures.
class Xfade : public ::testing::Test {
protected:
    static GLuint a, b;
    static const int W = 64, H = 36;
    static void SetUpTestSuite()
    {
        ASSERT_EQ(open_test_context(), "");
        ASSERT_EQ(build_shared_programs(), 0) << shader_messages();
        std::vector<unsigned char> pa((size_t)W * H * 4), pb((size_t)W * H * 4);
        for (int i = 0; i < W * H; i++) {
            int x = i % W, y = i / W;
            // The factors keep these values within a byte (200 - 63 = 137, 35 * 5 = 175, 250 - 35
            // * 6 = 40); only x * y needs the mask. The two pictures differ clearly over most of
            // the area, which the 0.05 checks below depend on.
            unsigned char va[4] = {(unsigned char)(200 - x), 40, (unsigned char)(y * 5), 255};
            unsigned char vb[4] = {(unsigned char)(x * 3), (unsigned char)(250 - y * 6), (unsigned char)((x * y) & 255), 255};
            for (int c = 0; c < 4; c++) pa[(size_t)i * 4 + c] = va[c], pb[(size_t)i * 4 + c] = vb[c];
        }
        a = gl_create_texture(W, H, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, pa.data());
        b = gl_create_texture(W, H, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, pb.data());
    }
    static void TearDownTestSuite()
    {
        close_test_context();
        effect_gpu_forget();
    }

    // The general mixer's picture, or that of the given program (a one-kind mixer).
    static std::vector<float> mix(int kind, float p, const effect_uniforms* program = &xfade_program)
    {
        render_target t = make_render_target(W, H, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
        GLuint prog = program->program;
        gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        gl.Viewport(0, 0, W, H);
        gl.UseProgram(prog);
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, b);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, a);
        // A uniform the program lacks has location -1, and OpenGL silently ignores setting it.
        // That lets the same code drive the one-kind mixers, which have no uKind.
        gl.Uniform1i(gl.GetUniformLocation(prog, "A"), 0);
        gl.Uniform1i(gl.GetUniformLocation(prog, "B"), 1);
        gl.Uniform2f(gl.GetUniformLocation(prog, "uFlip"), 0.0f, 0.0f);
        gl.Uniform2f(program->R, (float)W, (float)H);
        gl.Uniform1f(gl.GetUniformLocation(prog, "uP"), p);
        gl.Uniform1i(gl.GetUniformLocation(prog, "uKind"), kind);
        // A fixed time makes mixes repeatable; UnknownKindsMix compares them exactly.
        gl.Uniform1f(gl.GetUniformLocation(prog, "uTime"), 3.25f);
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<float> px = read_target(t);
        free_render_target(&t);
        return px;
    }

    static std::vector<float> picture(GLuint texture)
    {
        render_target t = make_render_target(W, H, GL_RGBA8, GL_UNSIGNED_BYTE, GL_NEAREST);
        gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        // A texture cannot be read directly by ReadPixels, so it is attached to a borrowed
        // framebuffer for the moment. Read as floats, its bytes come back as value / 255, the same
        // scale as the result of mix.
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<float> px((size_t)W * H * 4);
        gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, px.data());
        // The target gets its own texture back before it is freed, so that its framebuffer no
        // longer refers to a or b, which later tests still need.
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
        free_render_target(&t);
        return px;
    }

    // The largest channel difference, over the pixels at least margin pixels inside the picture.
    static float max_difference(const std::vector<float>& x, const std::vector<float>& y, int margin = 0)
    {
        // Both pictures must be W by H with four floats per pixel. Alpha is not compared.
        float worst = 0;
        for (int py = margin; py < H - margin; py++)
            for (int px = margin; px < W - margin; px++)
                for (int c = 0; c < 3; c++) {
                    size_t i = ((size_t)py * W + px) * 4 + c;
                    worst = std::fmax(worst, std::fabs(x[i] - y[i]));
                }
        return worst;
    }
};
GLuint Xfade::a = 0, Xfade::b = 0;

TEST_F(Xfade, SeamAtTheMiddleIsExactlyB)
{
    // The seam is a hard switch that already shows B at exactly 0.5. A tolerance of zero is
    // possible because no blending takes place and the pictures have the target's size.
    EXPECT_EQ(max_difference(mix(6, 0.5f), picture(b)), 0.0f);
    EXPECT_EQ(max_difference(mix(6, 0.499f), picture(a)), 0.0f);
}

TEST_F(Xfade, UnknownKindsMix)
{
    // Kind 1 is the plain mix; 0 and 7 lie just outside the known kinds 1 to 6 and must give the
    // same picture. The last two checks make sure that this picture is a real blend and not simply
    // A or B.
    std::vector<float> mixed = mix(1, 0.4f);
    EXPECT_EQ(mix(0, 0.4f), mixed);
    EXPECT_EQ(mix(7, 0.4f), mixed);
    EXPECT_GT(max_difference(mixed, picture(a)), 0.05f);
    EXPECT_GT(max_difference(mixed, picture(b)), 0.05f);
}

// The bytes an 8-bit target keeps of a picture (the show mixes into one): the compiler may order the
// arithmetic of the one-kind program differently, far below a byte's step.
std::vector<unsigned char> bytes_of(const std::vector<float>& px)
{
    std::vector<unsigned char> b(px.size());
    // Clamped first, because a value outside 0 to 1 would not fit the byte; 0.5 becomes 127.5 and
    // rounds to 128.
    for (size_t i = 0; i < px.size(); i++) b[i] = (unsigned char)std::lround(std::fmin(std::fmax(px[i], 0.0f), 1.0f) * 255.0f);
    return b;
}

TEST_F(Xfade, OneKindMixersDrawWhatTheGeneralMixerDraws)
{
    // The suite's setup builds only the shared programs, so the one-kind mixers are built here
    // before their table is used.
    ASSERT_EQ(build_xfade_kinds(), 0) << shader_messages();
    for (int kind = 1; kind <= XFADE_KIND_COUNT; kind++)
        for (float p : {0.0f, 0.3f, 0.5f, 0.85f, 1.0f}) {
            // The table is indexed by the kind itself, from 1. The one-kind mixer is handed the
            // following kind (1 gets 2, 6 gets 1), so the number passed is always a wrong one.
            std::vector<float> general = mix(kind, p);
            // The one-kind mixer has no kind uniform: what is set for it must not matter.
            std::vector<float> one = mix(kind % 6 + 1, p, &xfade_kind_programs[kind]);
            EXPECT_EQ(bytes_of(one), bytes_of(general)) << "kind " << kind << " at " << p;
        }
}

// Runs the tests below once per kind, with the general mixer and the two pictures inherited from
// Xfade.
class XfadeKind : public Xfade, public ::testing::WithParamInterface<int> {};

TEST_P(XfadeKind, EndsOnB)
{
    // Less than half a byte step leaves room for float arithmetic but still rounds to B's own
    // bytes in an 8-bit target.
    EXPECT_LT(max_difference(mix(GetParam(), 1.0f), picture(b)), 0.5f / 255.0f);
}

TEST_P(XfadeKind, StartsOnAExceptWarp)
{
    if (GetParam() == 2) GTEST_SKIP() << "warp's noisy front may show B from the start";
    EXPECT_LT(max_difference(mix(GetParam(), 0.0f), picture(a)), 0.5f / 255.0f);
}

TEST_P(XfadeKind, HalfwayIsNeitherPicture)
{
    // At 0.5 the seam already shows pure B, as SeamAtTheMiddleIsExactlyB checks.
    if (GetParam() == 6) GTEST_SKIP() << "seam is a switch";
    std::vector<float> half = mix(GetParam(), 0.5f);
    EXPECT_GT(max_difference(half, picture(a)), 0.05f);
    EXPECT_GT(max_difference(half, picture(b)), 0.05f);
}

std::string kind_name(const ::testing::TestParamInfo<int>& i)
{
    // Indexed by kind, hence the empty entry for 0. GoogleTest requires these names to be unique
    // and made of letters, digits or underscores.
    static const char* const names[] = {"", "mix", "warp", "zoom", "iris", "spin", "seam"};
    return names[i.param];
}

// The kinds are listed by hand, not taken from XFADE_KIND_COUNT: a new one needs an entry here and
// a name in kind_name, or the lookup there runs past the array.
INSTANTIATE_TEST_SUITE_P(Kinds, XfadeKind, ::testing::Values(1, 2, 3, 4, 5, 6), kind_name);

}  // namespace
