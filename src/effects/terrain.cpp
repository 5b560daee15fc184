/*
 * Renders the highway's dune data into a floating-point texture with two shader passes, and
 * rasterises the sign words on the CPU into a distance field that becomes a one-byte texture. The
 * bake borrows the program of the first effect marked for baking, builds it with BAKE defined, and
 * ping-pongs between two targets so that the second pass reads what the first wrote. The atlas
 * path runs from canvas drawing through a binary mask and two distance transforms to the upload.
 * Both GPU paths need the entry points loaded and a current context, while the atlas image itself
 * needs only the fonts.
 */
#include "effects/terrain.h"
#include "diagnostics/guard.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_draw.h"
#include "effects/effect_table.h"
#include "gpu/shader.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The extern declarations in the header give these constants external linkage; without them a
// namespace-scope const would be private to this file.
const float TERRAIN_WORLD_X = -256.0f, TERRAIN_WORLD_Y = -280.0f;
const float TERRAIN_WORLD_WIDTH = 512.0f, TERRAIN_WORLD_HEIGHT = 1000.0f;

const char* const sign_words[SIGN_WORD_COUNT] = {
    "OPAL HOTEL", "GRIM OPAL", "VANTORA", "NOCTURNE", "DEMOSHOW", "GAS",    "OPEN 24H", "BAR",
    "DINER",      "CASINO",    "MOTEL",   "LIVE",     "WELCOME",  "H",      "PIXELS",   "CLUB",
    "TAXI",       "NEON",      "ARCADE",  "CAFE",     "24H",      "VACANCY", "MUSIC",   "PIZZA",
    "SUSHI",      "CINEMA",    "DOWNTOWN", "SYNTH",   "RADIO",    "LASER",  "PARKING",  "EXIT",
};

static const char* const BAKE_DEFINES = "#define BAKE 1";
static const float ATLAS_RANGE = 48.0f;       // pixels of distance from the edge to 0 or 1
static const float ATLAS_WORD_WIDTH = 448.0f; // widest word, leaving a margin in the 512-pixel cell

static void report_activity(const terrain_reports& r, const char* text)
{
    if (r.activity) r.activity(text);
    else set_activity(text);
}

// One pass of the bake: 16 scissored strips into the framebuffer, each finished before the next.
static void bake_pass(int pass, const render_target& into, GLuint from, GLint bake_location,
                      const terrain_reports& reports)
{
    // The strips cover whole rows from the bottom: at height 4096 each is 256 rows, strip 1 being
    // rows 0 to 255 and strip 16 rows 3840 to 4095. A height that is not a multiple of 16 would
    // leave the remainder at the cleared value.
    gl.BindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
    gl.Viewport(0, 0, into.width, into.height);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, from);
    gl.Uniform1i(bake_location, pass);
    int strip = into.height / TERRAIN_STRIPS;
    for (int s = 1; s <= TERRAIN_STRIPS; ++s) {
        // The buffer lives for one turn of the loop, so an activity callback that wants to keep
        // the text must copy it.
        char text[64];
        std::snprintf(text, sizeof text, "hwy terrain bake: pass %d, strip %d/16", pass, s);
        report_activity(reports, text);
        gl.Scissor(0, strip * (s - 1), into.width, strip);
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        gl.Finish();
    }
}

// Replaces the edge clamping set by gl_create_texture, and leaves the texture bound on the active
// unit.
static void mirror_edges(GLuint texture)
{
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
}

int terrain_bake_sized(int width, int height, render_target* baked, const terrain_reports& reports)
{
    report_activity(reports, "hwy terrain bake: compiling");
    // A negative index means no effect has a bake, and the function leaves before making any GL
    // object.
    int baked_effect = first_effect_with(&effect_desc::bake);
    if (baked_effect < 0) return 1;
    effect_uniforms u = {};
    program_build build;
    build_options options = {};
    options.defines = BAKE_DEFINES;
    int r = build_program(effect_table[baked_effect].program, &u, &build, options);
    if (r != 0) return r;
    if (finish_program(&build) != 0) return 1;
    if (reports.step) reports.step("hwy bake shader");

    // At full size each target takes 2048 x 4096 x 8 bytes, or 64 MiB, and both exist until the
    // passes are done.
    render_target work = make_render_target(width, height, GL_RGBA16F, GL_HALF_FLOAT, GL_LINEAR);
    render_target out = make_render_target(width, height, GL_RGBA16F, GL_HALF_FLOAT, GL_LINEAR);
    mirror_edges(work.texture);
    mirror_edges(out.texture);

    gl.UseProgram(u.program);
    set_effect_uniforms(u, width, height, 0.0f, 0, nullptr, nullptr);
    GLint x_location = gl.GetUniformLocation(u.program, "X");
    if (x_location >= 0) gl.Uniform1i(x_location, 2);
    GLint bake_location = gl.GetUniformLocation(u.program, "uBake");
    // Enabled only after both targets are made, because the scissor also clips the clear in
    // make_render_target.
    gl.Enable(GL_SCISSOR_TEST);
    // Pass 1 reads the still black out and writes work; pass 2 reads work and writes out. Neither
    // samples the texture it draws into, and the result ends in out, so work can go.
    bake_pass(1, work, out.texture, bake_location, reports);
    bake_pass(2, out, work.texture, bake_location, reports);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Uniform1i(bake_location, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.UseProgram(0);
    free_render_target(&work);
    gl.DeleteProgram(u.program);
    *baked = out;
    return 0;
}

int terrain_bake(render_target* baked, const terrain_reports& reports)
{
    return terrain_bake_sized(TERRAIN_WIDTH, TERRAIN_HEIGHT, baked, reports);
}

// The text size of word i: 92 (60 for the helipad letter), shrunk until the word fits 448 pixels.
static float word_size(int i, int* font)
{
    *font = (i == 6 || i == 21 || i == 30) ? FONT_MONO_BOLD : FONT_DISPLAY;
    float size = i == SIGN_HELIPAD_WORD ? 60.0f : 92.0f;
    float w = text_width(*font, size, sign_words[i]);
    // Width grows with size, so the ratio gives the fitting size: a word 600 pixels wide at 92
    // gets 448 * 92 / 600 = 68.7, cut to 68. Rounding down keeps it from passing the limit again.
    if (w > ATLAS_WORD_WIDTH) size = std::trunc(ATLAS_WORD_WIDTH * size / w);
    return size;
}

static void draw_atlas_words(canvas* c)
{
    const rgba white = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < SIGN_WORD_COUNT; ++i) {
        float x = (float)(SIGN_CELL_WIDTH * (i % 4) + SIGN_CELL_WIDTH / 2);
        // Canvas rows are flipped later, so row 0 of the atlas is drawn at the largest y. Word 13
        // is centred at x 768, y 576, and lands in the fourth cell row from the bottom.
        float y = (float)(SIGN_CELL_HEIGHT * (7 - i / 4) + SIGN_CELL_HEIGHT / 2);
        int font;
        float size = word_size(i, &font);
        draw_text(c, font, size, sign_words[i], x, y + 0.04f * size, HALIGN_CENTRE, VALIGN_MIDDLE, white,
                  BLEND_NORMAL);
        if (i == SIGN_HELIPAD_WORD) stroke_ring(c, x, y, 44.0f, 7.0f, white, BLEND_NORMAL);
    }
}

unsigned char* sign_atlas_image()
{
    const int W = SIGN_ATLAS_WIDTH, H = SIGN_ATLAS_HEIGHT;
    if (!font_get(FONT_DISPLAY) || !font_get(FONT_DISPLAY)->glyphs['A'].sdf) return nullptr;
    canvas* c = canvas_create(W, H);
    unsigned char* mask = (unsigned char*)std::malloc((size_t)W * H);
    unsigned char* image = (unsigned char*)std::malloc((size_t)W * H);
    if (!c || !mask || !image) {
        canvas_free(c);
        std::free(mask);
        std::free(image);
        return nullptr;
    }
    draw_atlas_words(c);
    // Only alpha decides: 127 is outside a letter, 128 inside.
    for (size_t i = 0; i < (size_t)W * H; ++i) mask[i] = c->px[i * 4 + 3] >= 128 ? 1 : 0;
    canvas_free(c);
    double* din = distance_transform(mask, W, H, 1);
    double* dout = distance_transform(mask, W, H, 0);
    std::free(mask);
    if (!din || !dout) {
        std::free(din);
        std::free(dout);
        std::free(image);
        return nullptr;
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t i = (size_t)y * W + x;
            // A root difference of 0 gives 127.5, stored as 128; 12 gives 0.75 * 255, stored as
            // 191; beyond 24 either way the value is clamped to 0 or 255.
            double v = ((std::sqrt(din[i]) - std::sqrt(dout[i])) / ATLAS_RANGE + 0.5) * 255.0;
            image[(size_t)(H - 1 - y) * W + x] = v < 0.0 ? 0 : (v > 255.0 ? 255 : (unsigned char)std::lround(v));
        }
    std::free(din);
    std::free(dout);
    return image;
}

GLuint make_sign_atlas()
{
    unsigned char* image = sign_atlas_image();
    if (!image) return 0;
    GLuint t = gl_create_texture(SIGN_ATLAS_WIDTH, SIGN_ATLAS_HEIGHT, GL_R8, GL_RED, GL_UNSIGNED_BYTE,
                                 GL_LINEAR, image);
    // glTexImage2D has read the pixels by the time it returns, so the image can be freed at once.
    std::free(image);
    return t;
}
