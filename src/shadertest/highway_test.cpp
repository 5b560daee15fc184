// The shader test's highway draw: the baked terrain, the sign atlas and the timed draws across the bars and
// sizes that a compile-test copy of the highway program runs.
#include "diagnostics/log.h"
#include "draw/font.h"
#include "effects/effect_draw.h"
#include "gpu/gl.h"
#include "shadertest/shadertest_highway.h"
#include <SDL.h>
#include <cstring>
#include "effects/terrain.h"

// Bakes the terrain once, then times highway draws into one offscreen target, first along the road
// at a fixed size and then at several sizes at a fixed moment. The bake's texture and the optional
// sign atlas are shared by all the draws. A failed bake ends the test before the target or atlas
// exists, so that return has neither to release.
enum { ROAD_W = 384, ROAD_H = 216, TARGET_W = 768, TARGET_H = 432, ATLAS_UNIT = 2 };

static const float ROAD_TIMES[] = {1, 4, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27};
// With the 384x216 draw at time 9 from the road list, these widths double from 96 to 768, so each
// step has four times the pixels. No size may exceed the target.
static const int SIZES[][2] = {{96, 54}, {192, 108}, {768, 432}};
static const float SIZE_TIME = 9.0f;

static double ms_since(Uint64 start)
{
    // The tick difference becomes a double before the division, which keeps fractions: 25000 ticks
    // at 10000000 per second give 2.5 ms.
    return (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

// One timed draw of the highway at w x h and time t into the target.
static double timed_draw(const effect_uniforms& u, const render_target& target, GLuint terrain, GLuint atlas, int w,
                         int h, float t)
{
    Uint64 start = SDL_GetPerformanceCounter();
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.Viewport(0, 0, w, h);
    gl.UseProgram(u.program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, terrain);
    if (atlas) {
        gl.ActiveTexture(GL_TEXTURE0 + ATLAS_UNIT);
        gl.BindTexture(GL_TEXTURE_2D, atlas);
        // Needs the program already in use, since the uniform is set on the current one.
        gl.Uniform1i(gl.GetUniformLocation(u.program, "X"), ATLAS_UNIT);
        gl.ActiveTexture(GL_TEXTURE0);
    }
    set_effect_uniforms(u, w, h, t, 0, nullptr, nullptr);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    // Waits until the GPU is done; without it the time would cover little more than issuing the
    // commands.
    gl.Finish();
    return ms_since(start);
}

int highway_draw_test(const effect_uniforms& u, const char* defines)
{
    log_line("    %s: baking the terrain...", defines);
    Uint64 start = SDL_GetPerformanceCounter();
    render_target baked = {};
    GLuint atlas = 0;
    terrain_reports quiet = {nullptr, nullptr};
    int bake = terrain_bake(&baked, quiet);
    if (bake != 0) {
        log_line(" failed\n");
        return bake;
    }
    log_line(" %.0f ms\n", ms_since(start));
    render_target target = make_render_target(TARGET_W, TARGET_H, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    // If the fonts fail to start, the atlas stays 0 and the draws run without binding one.
    if (std::strstr(defines, "SIGNS") && fonts_init() == 0) atlas = make_sign_atlas();
    for (float t : ROAD_TIMES) {
        log_line("    T=%4.1f %dx%d ...", (double)t, ROAD_W, ROAD_H);
        log_line(" %.0f ms\n", timed_draw(u, target, baked.texture, atlas, ROAD_W, ROAD_H, t));
    }
    for (const int* size : SIZES) {
        log_line("    T= 9.0 %dx%d ...", size[0], size[1]);
        log_line(" %.1f ms\n", timed_draw(u, target, baked.texture, atlas, size[0], size[1], SIZE_TIME));
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    free_render_target(&target);
    free_render_target(&baked);
    if (atlas) gl.DeleteTextures(1, &atlas);
    return 0;
}
