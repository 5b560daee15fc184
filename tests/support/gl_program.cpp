/*
 * Draws one shader program into an off-screen target and carries the pixels on into vectors and
 * PNG files. The window and context sit in two file-level statics, so open_test_context must
 * succeed before a program is built, drawn or read back. render_test_program chains those steps
 * and frees both target and program. GL rows run bottom up and PNG rows top down; float_to_bytes
 * does the flip.
 */
#include "support/gl_program.h"
#include "diagnostics/log.h"
#include "draw/canvas.h"
#include "draw/png.h"
#include "gpu/shader.h"
#include <SDL.h>
#include <cmath>
#include <cstring>

#include "support/stb_image_static.h"

static SDL_Window* test_window;
static SDL_GLContext test_context;

std::string open_test_context(int major, int minor)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL: ") + SDL_GetError();
    // SDL uses these attributes when it creates the window and context, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    // Profiles exist from GL 3.2 and the forward-compatible flag from 3.0: version 3.1 gives 31,
    // so it gets the flag but no profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, major * 10 + minor >= 32 ? SDL_GL_CONTEXT_PROFILE_CORE : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, major * 10 + minor >= 30 ? SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG : 0);
    test_window = SDL_CreateWindow("gl test", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!test_window) return std::string("window: ") + SDL_GetError();
    test_context = SDL_GL_CreateContext(test_window);
    if (!test_context) return std::string("context: ") + SDL_GetError();
    if (gl_load_entry_points(SDL_GL_GetProcAddress) != 0) return "missing GL entry points";
    gl_init_state();
    return "";
}

void close_test_context()
{
    // The pool is emptied while the context its GL objects need still exists. After a failed
    // window or context creation, the null checks skip what was never made.
    if (test_context) {
        free_target_pool();
        SDL_GL_DeleteContext(test_context);
    }
    if (test_window) SDL_DestroyWindow(test_window);
    test_context = nullptr;
    test_window = nullptr;
    SDL_Quit();
}

test_program build_test_program(const char* name, const char* defines, bool lowq)
{
    test_program p;
    effect_uniforms u = {};
    program_build b;
    build_options options = {};
    options.defines = defines;
    options.lowq = lowq;
    // finish_program runs only when build_program returned 0; if either fails, the caller gets
    // program 0 and every location still at -1.
    int failed = build_program(name, &u, &b, options) != 0 || finish_program(&b) != 0;
    if (failed) return p;
    p.program = u.program;
    p.R = u.R, p.T = u.T, p.F = u.F, p.P = u.P, p.M = u.M, p.U = u.U, p.D = u.D;
    p.X = gl.GetUniformLocation(u.program, "X");
    return p;
}

void draw_test_program_into(const test_program& p, const program_draw& d, const render_target& t)
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, t.width, t.height);
    gl.UseProgram(p.program);
    gl.ActiveTexture(GL_TEXTURE2);
    gl.BindTexture(GL_TEXTURE_2D, d.unit2);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, d.input);
    if (p.R >= 0) gl.Uniform2f(p.R, (float)t.width, (float)t.height);
    if (p.T >= 0) gl.Uniform1f(p.T, d.time);
    if (p.F >= 0) gl.Uniform1i(p.F, d.frame);
    // Samplers take a texture unit number, not a texture name: 0 here matches d.input, and X below
    // gets 2 for d.unit2.
    if (p.P >= 0) gl.Uniform1i(p.P, 0);
    if (p.M >= 0) gl.Uniform4fv(p.M, 1, d.clock);
    if (p.U >= 0) gl.Uniform4fv(p.U, 1, d.extras);
    if (p.D >= 0) gl.Uniform1f(p.D, 1.0f / 60.0f);
    if (p.X >= 0) gl.Uniform1i(p.X, 2);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

render_target draw_test_program(const test_program& p, const program_draw& d)
{
    GLenum type = d.format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    render_target t = make_render_target(d.width, d.height, d.format, type, GL_NEAREST);
    draw_test_program_into(p, d, t);
    return t;
}

std::vector<float> read_target(const render_target& t)
{
    std::vector<float> out((size_t)t.width * t.height * 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    // Reading as GL_FLOAT turns an RGBA8 target's bytes into 0 to 1. A pixel takes 16 bytes, so
    // rows need no alignment padding.
    gl.ReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_FLOAT, out.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

std::vector<float> render_test_program(const char* name, const program_draw& d, const char* defines)
{
    test_program p = build_test_program(name, defines);
    if (!p.program) return {};
    render_target t = draw_test_program(p, d);
    std::vector<float> out = read_target(t);
    free_render_target(&t);
    gl.DeleteProgram(p.program);
    return out;
}

std::vector<unsigned char> float_to_bytes(const std::vector<float>& rgba, int width, int height)
{
    std::vector<unsigned char> bytes((size_t)width * height * 4);
    if (rgba.size() < bytes.size()) return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) {
            // With height 90, output row 0 reads input row 89.
            float v = rgba[(size_t)(height - 1 - y) * width * 4 + x];
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            // 0.5 becomes 127.5 and rounds to 128; a plain cast would cut it to 127.
            bytes[(size_t)y * width * 4 + x] = (unsigned char)std::lround(v * 255.0f);
        }
    return bytes;
}

int write_bytes_png(const std::vector<unsigned char>& bytes, int width, int height, const char* path)
{
    // Also catches the empty vector float_to_bytes returns for short input, so write_float_png
    // then gives 1.
    if (bytes.size() < (size_t)width * height * 4) return 1;
    canvas c = {};
    c.w = width;
    c.h = height;
    c.px = const_cast<unsigned char*>(bytes.data());
    return canvas_write_png(&c, path);
}

int write_float_png(const std::vector<float>& rgba, int width, int height, const char* path)
{
    return write_bytes_png(float_to_bytes(rgba, width, height), width, height, path);
}

std::vector<unsigned char> read_png(const char* path, int* width, int* height)
{
    int channels = 0;
    // The final 4 asks for four channels whatever the file holds; the copy below relies on it for
    // its length.
    unsigned char* px = stbi_load(path, width, height, &channels, 4);
    if (!px) return {};
    std::vector<unsigned char> out(px, px + (size_t)*width * *height * 4);
    stbi_image_free(px);
    return out;
}
