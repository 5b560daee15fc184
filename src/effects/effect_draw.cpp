// Effect and scene layers into textures.
#include "effects/effect_draw.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// The reaction-diffusion message's geometry, one definition for the program that writes it and this file.
#include "../../shaders/rd_message.glsl"

static const int MIN_WIDTH = 64, MIN_HEIGHT = 36;
static const int ACCUMULATION_LIMIT = 4096;

// The progressive effect's accumulation: a holds the latest, b receives the next.
static render_target accumulation_a, accumulation_b;
static int accumulation_count;

// The location of X for the program it was last looked up for.
static GLuint x_program;
static GLint x_location = -1;

static void draw_triangle() { gl.DrawArrays(GL_TRIANGLES, 0, 3); }

static void bind_texture(int unit, GLuint texture)
{
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.ActiveTexture(GL_TEXTURE0);
}

static void bind_target(GLuint framebuffer, int width, int height)
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Viewport(0, 0, width, height);
}

void set_effect_uniforms(const effect_uniforms& u, int width, int height, float time, int frame,
                         const float* clock, const float* extras)
{
    static const float zero[4] = {0, 0, 0, 0};
    gl.Uniform2f(u.R, (float)width, (float)height);
    gl.Uniform1f(u.T, time);
    gl.Uniform1i(u.F, frame);
    gl.Uniform1i(u.P, 0);
    gl.Uniform4fv(u.M, 1, clock ? clock : zero);
    if (u.U >= 0) gl.Uniform4fv(u.U, 1, extras ? extras : zero);
    if (u.D >= 0) gl.Uniform1f(u.D, SIM_STEP);
}

// GX_HANG names an effect whose drawing never returns, so that the hang guard can be seen at work.
static void hang_if_asked(int e)
{
    static bool read = false;
    static char key[32];
    if (!read) {
        const char* v = std::getenv("GX_HANG");
        if (v) std::snprintf(key, sizeof key, "%s", v);
        read = true;
    }
    if (!key[0] || std::strcmp(key, effect_key(e)) != 0) return;
    for (;;) SDL_Delay(1000);
}

// Steps split into the quiet step and the extras' own region (off: every step with extras drawn whole by the
// main program, the plain form).
static bool split_steps = true;

void split_simulation_steps(int on) { split_steps = on != 0; }

// The message only acts between the pen's start and the strokes' melting, and only inside its lane: a box
// of the text's width by one letter height, centred on the grid, widened by the lane margin and the edge's
// waver.
static const float MESSAGE_WIDTH = (float)((MESSAGE_SLOTS - 1) * MESSAGE_ADVANCE + MESSAGE_GLYPH_WIDTH);
static const float MESSAGE_HALF_WIDTH =
    (float)((0.5 * MESSAGE_WIDTH + MESSAGE_LANE_MARGIN + MESSAGE_WAVER) * MESSAGE_LETTER_HEIGHT);
static const float MESSAGE_HALF_HEIGHT = (float)((0.5 + MESSAGE_LANE_MARGIN + MESSAGE_WAVER) * MESSAGE_LETTER_HEIGHT);
static const float MESSAGE_START = (float)MESSAGE_PEN_START, MESSAGE_END = (float)MESSAGE_MELTED;  // in bars
static const int MESSAGE_MARGIN = 2;  // pixels, for rounding

// Where a step with these extras can differ from the quiet step (the main program with U = 0), in state
// pixels: 0 nowhere, 1 only inside rect (x, y, width, height), 2 anywhere.
static int extras_reach(int e, const float* extras, int width, int height, int rect[4])
{
    if (!extras) return 0;
    if (!effect_table[e].message_lane)
        return extras[0] == 0.0f && extras[1] == 0.0f && extras[2] == 0.0f && extras[3] == 0.0f ? 0 : 2;
    float bars = extras[0], melt = extras[1];
    if (!(melt > 0.0f) || !(bars > MESSAGE_START - 0.01f && bars < melt + MESSAGE_END + 0.01f)) return 0;
    float half_w = MESSAGE_HALF_WIDTH * (float)height, half_h = MESSAGE_HALF_HEIGHT * (float)height;
    int x0 = (int)std::floor(0.5f * (float)width - half_w) - MESSAGE_MARGIN;
    int y0 = (int)std::floor(0.5f * (float)height - half_h) - MESSAGE_MARGIN;
    int x1 = (int)std::ceil(0.5f * (float)width + half_w) + MESSAGE_MARGIN;
    int y1 = (int)std::ceil(0.5f * (float)height + half_h) + MESSAGE_MARGIN;
    if (x0 <= 0 && y0 <= 0 && x1 >= width && y1 >= height) return 2;
    rect[0] = x0 < 0 ? 0 : x0;
    rect[1] = y0 < 0 ? 0 : y0;
    rect[2] = (x1 > width ? width : x1) - rect[0];
    rect[3] = (y1 > height ? height : y1) - rect[1];
    return 1;
}

void run_simulation(int e, int frames, float time, const float* clock, const float* extras)
{
    const effect_desc& d = effect_table[e];
    effect_gpu& g = effect_gpu_state[e];
    // A software driver runs every branch of a program, so the step is drawn with its quiet build wherever
    // the extras cannot act; the main program then draws only the region where they can.
    int rect[4] = {0, 0, 0, 0};
    int reach = g.quiet.program && !is_lowq(e) ? extras_reach(e, extras, d.sim_width, d.sim_height, rect) : 2;
    if (!split_steps && extras) reach = 2;
    const effect_uniforms& step = reach == 2 ? g.main : g.quiet;
    gl.Viewport(0, 0, d.sim_width, d.sim_height);
    if (frames <= 0 || d.sim_steps <= 0) {
        gl.UseProgram(step.program);
        return;
    }
    for (int j = frames - 1; j >= 0; j--) {
        float t = time - (float)j * SIM_STEP;
        for (int s = 0; s < d.sim_steps; s++) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, g.sim[1].framebuffer);
            bind_texture(0, g.sim[0].texture);
            gl.UseProgram(step.program);
            set_effect_uniforms(step, d.sim_width, d.sim_height, t, g.sim_frame, clock, extras);
            draw_triangle();
            if (reach == 1) {
                gl.UseProgram(g.main.program);
                set_effect_uniforms(g.main, d.sim_width, d.sim_height, t, g.sim_frame, clock, extras);
                gl.Enable(GL_SCISSOR_TEST);
                gl.Scissor(rect[0], rect[1], rect[2], rect[3]);
                draw_triangle();
                gl.Disable(GL_SCISSOR_TEST);
            }
            render_target swap = g.sim[0];
            g.sim[0] = g.sim[1];
            g.sim[1] = swap;
            g.sim_frame++;
        }
    }
}

// The accumulation pair at width x height, made anew (and the count restarted) on a size change.
static void size_accumulation(int width, int height)
{
    if (accumulation_a.width == width && accumulation_a.height == height && accumulation_a.texture) return;
    free_render_target(&accumulation_a);
    free_render_target(&accumulation_b);
    accumulation_a = make_render_target(width, height, GL_RGBA16F, GL_HALF_FLOAT, GL_NEAREST);
    accumulation_b = make_render_target(width, height, GL_RGBA16F, GL_HALF_FLOAT, GL_NEAREST);
    accumulation_count = 0;
}

static void draw_progressive(int e, const draw_request& r, GLuint framebuffer, int width, int height)
{
    effect_gpu& g = effect_gpu_state[e];
    size_accumulation(width, height);
    if (r.restart_accumulation) accumulation_count = 0;
    if (accumulation_count < ACCUMULATION_LIMIT) {
        gl.UseProgram(g.main.program);
        bind_target(accumulation_b.framebuffer, width, height);
        bind_texture(0, accumulation_a.texture);
        set_effect_uniforms(g.main, width, height, r.time, accumulation_count, r.clock, r.extras);
        draw_triangle();
        render_target swap = accumulation_a;
        accumulation_a = accumulation_b;
        accumulation_b = swap;
        accumulation_count++;
    }
    bind_target(framebuffer, width, height);
    gl.UseProgram(g.show.program);
    bind_texture(0, accumulation_a.texture);
    set_effect_uniforms(g.show, width, height, r.time, accumulation_count, r.clock, r.extras);
    draw_triangle();
}

static void draw_two_pass(int e, const draw_request& r, GLuint framebuffer, int width, int height)
{
    const effect_desc& d = effect_table[e];
    effect_gpu& g = effect_gpu_state[e];
    float time = r.time;
    if (d.every_frame) {
        run_simulation(e, 1, r.time, r.clock, r.extras);
    } else {
        time = r.sim_time;
        if (r.sim_frames_due > 0)
            run_simulation(e, r.sim_frames_due < 4 ? r.sim_frames_due : 4, r.sim_time, r.clock, r.extras);
    }
    bind_target(framebuffer, width, height);
    gl.UseProgram(g.show.program);
    bind_texture(0, g.sim[0].texture);
    set_effect_uniforms(g.show, width, height, time, g.sim_frame, r.clock, r.extras);
    draw_triangle();
}

static void draw_single_pass(int e, const draw_request& r, GLuint framebuffer, int width, int height)
{
    const effect_gpu& g = effect_gpu_state[e];
    bind_target(framebuffer, width, height);
    gl.UseProgram(g.main.program);
    if (effect_table[e].uses_logo) {
        bind_texture(0, logo_texture);
    } else if (effect_table[e].bake) {
        bind_texture(0, terrain_texture);
        bind_texture(2, sign_atlas_texture);
        if (x_program != g.main.program) {
            x_program = g.main.program;
            x_location = gl.GetUniformLocation(g.main.program, "X");
        }
        gl.Uniform1i(x_location, 2);
    } else if (effect_table[e].uses_lobby_sign) {
        bind_texture(0, lobby_sign_texture);
    }
    set_effect_uniforms(g.main, width, height, r.time, 0, r.clock, r.extras);
    draw_triangle();
}

GLuint draw_effect(const draw_request& r, int tag)
{
    int e = r.effect;
    if (is_switched_off(e) || is_late(e)) e = substitute_effect();
    hang_if_asked(e);
    const effect_desc& d = effect_table[e];
    float factor = d.scale * effect_scale(e);
    int width = (int)std::lround((float)r.picture_width * factor);
    int height = (int)std::lround((float)r.picture_height * factor);
    if (width < MIN_WIDTH) width = MIN_WIDTH;
    if (height < MIN_HEIGHT) height = MIN_HEIGHT;
    render_target* target = pooled_target(width, height, tag);
    GLuint framebuffer = target->framebuffer, texture = target->texture;
    if (d.progressive) draw_progressive(e, r, framebuffer, width, height);
    else if (d.sim_width > 0) draw_two_pass(e, r, framebuffer, width, height);
    else draw_single_pass(e, r, framebuffer, width, height);
    return texture;
}

// Uploads a canvas of exactly width x height into texture on unit 0; a canvas of another size is not
// uploaded (the texture keeps what it had).
static void upload_canvas(GLuint texture, const canvas* c, int width, int height)
{
    bind_texture(0, texture);
    if (!c || c->w != width || c->h != height) return;
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, c->px);
}

void upload_prism_ink(const canvas* ink) { upload_canvas(ink_texture, ink, 640, 360); }

void print_prism(GLuint framebuffer, int width, int height, float snare)
{
    bind_target(framebuffer, width, height);
    gl.UseProgram(prism_program.program);
    bind_texture(0, ink_texture);
    GLuint p = prism_program.program;
    gl.Uniform1i(gl.GetUniformLocation(p, "uD"), 0);
    gl.Uniform2f(prism_program.R, (float)width, (float)height);
    gl.Uniform2f(gl.GetUniformLocation(p, "uMis"), 5.0f * snare, -3.0f * snare);
    gl.Uniform1f(gl.GetUniformLocation(p, "uSnare"), snare);
    draw_triangle();
}

GLuint draw_layer(const draw_request& r, int tag, int* flip)
{
    if (r.prism_layer) {
        upload_prism_ink(r.canvas);
        render_target* target = pooled_target(r.picture_width, r.picture_height, tag);
        GLuint texture = target->texture;
        print_prism(target->framebuffer, target->width, target->height, r.snare);
        if (flip) *flip = 0;
        return texture;
    }
    upload_canvas(scene_texture, r.canvas, 960, 540);
    if (flip) *flip = 1;
    return scene_texture;
}

void upload_logo_texture(const unsigned char* image, int width, int height)
{
    if (logo_texture) gl.DeleteTextures(1, &logo_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    logo_texture = gl_create_texture(width, height, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, image);
}

void make_lobby_sign()
{
    const int W = 1024, H = 512;
    canvas* c = canvas_create(W, H);
    unsigned char* mask = (unsigned char*)std::malloc((size_t)W * H);
    if (!c || !mask) {
        canvas_free(c);
        std::free(mask);
        return;
    }
    const rgba white = {1, 1, 1, 1};
    draw_text(c, FONT_MONO_BOLD, 88, "Welcome to", 14, 118, HALIGN_LEFT, VALIGN_BASELINE, white, BLEND_NORMAL);
    float size = 150;
    float w = std::fmax(text_width(FONT_DISPLAY, 150, "demoshow"), text_width(FONT_DISPLAY, 150, "nocturne"));
    if (w > 996) size = std::trunc(149400 / w);
    draw_text(c, FONT_DISPLAY, size, "nocturne", 14, 292, HALIGN_LEFT, VALIGN_BASELINE, white, BLEND_NORMAL);
    draw_text(c, FONT_DISPLAY, size, "demoshow", 14, 462, HALIGN_LEFT, VALIGN_BASELINE, white, BLEND_NORMAL);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) mask[(size_t)(H - 1 - y) * W + x] = c->px[((size_t)y * W + x) * 4 + 3];
    if (lobby_sign_texture) gl.DeleteTextures(1, &lobby_sign_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    lobby_sign_texture = gl_create_texture(W, H, GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, mask);
    std::free(mask);
    canvas_free(c);
}

void restart_accumulation_count() { accumulation_count = 0; }
int accumulation_samples() { return accumulation_count; }
void forget_accumulation()
{
    accumulation_a = accumulation_b = render_target{};
    accumulation_count = 0;
    x_program = 0;
    x_location = -1;
}
