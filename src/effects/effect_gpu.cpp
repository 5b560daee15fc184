/*
 * Keeps the one set of GPU records the effects draw with and fills it piece by piece. Each maker
 * passes over records whose program or texture is already nonzero, so calling it again only adds
 * what is still absent. The program builders all go through build_now, which waits for the link
 * result. build_quiet_steps needs the main programs in place first.
 */
#include "effects/effect_gpu.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

effect_gpu effect_gpu_state[EFFECT_COUNT];
effect_uniforms post_program, prism_program, xfade_program;
effect_uniforms xfade_kind_programs[XFADE_KIND_COUNT + 1];
int highway_effect = -1, lobby_effect = -1;
GLuint scene_texture, ink_texture, overlay_texture, logo_texture, lobby_sign_texture;
GLuint terrain_texture, sign_atlas_texture;

// A texture of the size cleared to transparent black (an empty overlay must composite as nothing).
static GLuint cleared_texture(int width, int height)
{
    void* zero = std::calloc((size_t)width * height, 4);
    // Four bytes per RGBA8 pixel; the cast makes the product a size_t before it is multiplied.
    GLuint t = gl_create_texture(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, zero);
    std::free(zero);
    return t;
}

void make_layer_textures()
{
    gl.ActiveTexture(GL_TEXTURE0);
    if (!scene_texture) scene_texture = cleared_texture(960, 540);
    if (!overlay_texture) overlay_texture = cleared_texture(1280, 720);
    if (!ink_texture) ink_texture = cleared_texture(640, 360);
}

void make_simulation_targets()
{
    for (int e = 0; e < EFFECT_COUNT; e++) {
        const effect_desc& d = effect_table[e];
        effect_gpu& g = effect_gpu_state[e];
        // sim_width 0 marks an effect without simulation; the first target's texture stands for
        // the whole pair.
        if (d.sim_width <= 0 || g.sim[0].texture) continue;
        for (render_target& t : g.sim) t = make_render_target(d.sim_width, d.sim_height, GL_RGBA32F, GL_FLOAT, GL_NEAREST);
    }
}

// Builds and finishes one program into u; 0 when it linked.
static int build_now(const char* name, effect_uniforms* u, const build_options& options = build_options{})
{
    program_build b;
    if (build_program(name, u, &b, options) != 0) return 1;
    return finish_program(&b);
}

int build_shared_programs()
{
    int failed = 0;
    // Failures are gathered with |=, so one bad program does not keep the others from being built.
    if (!post_program.program) failed |= build_now("post", &post_program);
    if (!prism_program.program) failed |= build_now("prism", &prism_program);
    if (!xfade_program.program) failed |= build_now("xfade", &xfade_program);
    return failed;
}

int build_xfade_kinds()
{
    int failed = 0;
    for (int kind = 1; kind <= XFADE_KIND_COUNT; kind++) {
        if (xfade_kind_programs[kind].program) continue;
        char define[64];
        // The text lives in this pass's buffer, which is enough because build_now finishes the
        // build before it returns.
        std::snprintf(define, sizeof define, "#define XFADE_KIND %d", kind);
        build_options options = {};
        options.defines = define;
        if (build_now("xfade", &xfade_kind_programs[kind], options) != 0) {
            // Program 0 means "not built": drawing falls back on the general mixer, and a later
            // call tries this kind again.
            xfade_kind_programs[kind] = effect_uniforms{};
            failed = 1;
        }
    }
    return failed;
}

int build_quiet_steps()
{
    build_options options = {};
    options.defines = "#define WITHOUT_EXTRAS 1";
    int failed = 0;
    for (int e = 0; e < EFFECT_COUNT; e++) {
        const effect_desc& d = effect_table[e];
        effect_gpu& g = effect_gpu_state[e];
        // An effect whose main program is 0, such as one switched off before the start-up, gets no
        // quiet step.
        const char* source = d.sim_width > 0 && g.main.program ? find_shader_source(d.program) : nullptr;
        if (!source || g.quiet.program || !std::strstr(source, "WITHOUT_EXTRAS")) continue;
        if (build_now(d.program, &g.quiet, options) != 0) {
            g.quiet = effect_uniforms{};
            failed = 1;
        }
    }
    return failed;
}

int build_effect_programs(int effect)
{
    if ((unsigned)effect >= (unsigned)EFFECT_COUNT) return 1;
    const effect_desc& d = effect_table[effect];
    effect_gpu& g = effect_gpu_state[effect];
    int failed = 0;
    if (!g.main.program) failed |= build_now(d.program, &g.main);
    if (d.show_program && !g.show.program) failed |= build_now(d.show_program, &g.show);
    return failed;
}

void effect_gpu_forget()
{
    // Only the records are zeroed; no GL object is deleted. The two effect numbers need -1,
    // because 0 is a real effect.
    std::memset(effect_gpu_state, 0, sizeof effect_gpu_state);
    post_program = prism_program = xfade_program = effect_uniforms{};
    for (effect_uniforms& k : xfade_kind_programs) k = effect_uniforms{};
    highway_effect = lobby_effect = -1;
    scene_texture = ink_texture = overlay_texture = logo_texture = lobby_sign_texture = 0;
    terrain_texture = sign_atlas_texture = 0;
}
