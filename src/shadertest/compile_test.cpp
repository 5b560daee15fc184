// The compile-test copy: one program built, finished and drawn once, with its timings in one line.
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_draw.h"
#include "effects/effect_table.h"
#include "gpu/gl.h"
#include "gpu/shader.h"
#include "shadertest/shadertest.h"
#include "shadertest/shadertest_highway.h"
#include <SDL.h>
#include <cstdio>
#include <cstring>

// Measures one shader program in a process of its own: it turns the comma-separated defines into
// source lines, builds and finishes the program, draws once into a small target and logs one line
// with both times. The result codes 0 to 2 are also what the driver expects, since it reports
// codes from 3 up as a dead process. The name "info" takes a separate path that just logs the GL
// strings.
enum { RESULT_OK = 0, RESULT_REJECTED = 1, RESULT_GL_ERROR = 2, FIRST_DRAW_W = 64, FIRST_DRAW_H = 36 };

static double ms_since(Uint64 start)
{
    return (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

// Turns "A,B" into "#define A 1" and "#define B 1" on two lines and returns 2. Null and "-" mean
// no defines and give 0. The text is always terminated when size is above 0.
int define_lines(const char* defines, char* out, size_t size)
{
    if (size > 0) out[0] = 0;
    if (!defines || std::strcmp(defines, "-") == 0) return 0;
    int names = 0;
    size_t used = 0;
    for (const char* p = defines; *p;) {
        const char* comma = std::strchr(p, ',');
        int len = (int)(comma ? comma - p : (long)std::strlen(p));
        // A zero length comes from doubled, leading or trailing commas; such a word is passed over
        // and not counted.
        if (len > 0 && used < size) {
            int n = std::snprintf(out + used, size - used, "%s#define %.*s 1", names ? "\n" : "", len, p);
            used = n > 0 ? used + (size_t)n : used;
            // snprintf returns the length it wanted, which may pass the end of the buffer. Holding
            // used at size - 1 keeps size - used from wrapping round; later words then add no text
            // but are still counted.
            if (used >= size) used = size - 1;
            names++;
        }
        if (!comma) break;
        p = comma + 1;
    }
    return names;
}

static const char* status_text(int result)
{
    return result == RESULT_OK ? "ok" : result == RESULT_GL_ERROR ? "GL error" : "REJECTED";
}

// The program's first draw into a 64x36 half-float target.
static void first_draw(const effect_uniforms& u)
{
    render_target t = make_render_target(FIRST_DRAW_W, FIRST_DRAW_H, GL_RGBA16F, GL_HALF_FLOAT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.Viewport(0, 0, FIRST_DRAW_W, FIRST_DRAW_H);
    gl.UseProgram(u.program);
    set_effect_uniforms(u, FIRST_DRAW_W, FIRST_DRAW_H, 1.0f, 0, nullptr, nullptr);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    // Waits until the GPU has finished, so the measured time covers the drawing itself and not
    // only the queuing of commands.
    gl.Finish();
}

static int info_test()
{
    const char* renderer = (const char*)gl.GetString(GL_RENDERER);
    const char* version = (const char*)gl.GetString(GL_VERSION);
    const char* vendor = (const char*)gl.GetString(GL_VENDOR);
    log_line("GL: %s | %s | %s | GLSL %d\n", renderer ? renderer : "?", version ? version : "?",
             vendor ? vendor : "?", glsl_version());
    clean_exit = true;
    return RESULT_OK;
}

// The effect whose main program this is, or null.
static const effect_desc* effect_of_program(const char* program)
{
    // Compares main programs only, so a show program or a shared one such as "post" gives null and
    // is neither inspected nor run through the highway test.
    for (const effect_desc& d : effect_table)
        if (std::strcmp(d.program, program) == 0) return &d;
    return nullptr;
}

int compile_test_child(const char* program, const char* defines)
{
    if (std::strcmp(program, "info") == 0) return info_test();

    // A core profile context refuses to draw without a bound vertex array, even when the shader
    // reads no attributes.
    GLuint vertex_array = 0;
    gl.GenVertexArrays(1, &vertex_array);
    gl.BindVertexArray(vertex_array);
    // Static, so the text that options.defines points to stays valid beyond this block.
    static char define_text[DEFINE_TEXT_SIZE];
    build_options options = {};
    options.defines = define_lines(defines, define_text, sizeof define_text) > 0 ? define_text : nullptr;
    // The binaries worth reading are those of the programs with a low-quality variant, whose register use
    // the variant trades: a baked one's as it draws, not its bake.
    const effect_desc* effect = effect_of_program(program);
    // Finds "DRAW" anywhere in the defines, so the cut-down draws such as "DRAW,NO_CITY" count as
    // well, while "BAKE" does not.
    bool draws_highway = effect && effect->bake && std::strstr(defines, "DRAW");
    options.keep_binary = effect && effect->lowq_variant && (!effect->bake || draws_highway);
    bool inspect = options.keep_binary;

    Uint64 start = SDL_GetPerformanceCounter();
    effect_uniforms u = {};
    program_build build;
    // finish_program runs only if build_program succeeded. The clock stops after both, so compile
    // time includes the finishing.
    bool built = build_program(program, &u, &build, options) == 0 && finish_program(&build) == 0;
    int result = built ? RESULT_OK : RESULT_REJECTED;
    double compile_ms = ms_since(start);
    double draw_ms = 0.0;

    if (result == RESULT_OK) {
        Uint64 compiled = SDL_GetPerformanceCounter();
        if (inspect) inspect_program_binary(u.program, program, defines);
        first_draw(u);
        draw_ms = ms_since(compiled);
        if (draws_highway) {
            int bake = highway_draw_test(u, defines);
            // A non-zero code ends the test here and becomes the result, without the summary line
            // below.
            if (bake != 0) {
                clean_exit = true;
                return bake;
            }
        }
        // Read after all drawing, so an error raised by any of the calls above turns a successful
        // build into a GL error.
        if (gl.GetError() != GL_NO_ERROR) result = RESULT_GL_ERROR;
    }

    log_line("  %-8s %-36s compile %6.0f ms   first draw %6.0f ms   %s\n", program, defines, compile_ms, draw_ms,
             status_text(result));
    // Prints at most 600 characters of the compiler's messages, enough for the first errors.
    if (result == RESULT_REJECTED) log_line("%.600s\n", shader_messages());
    clean_exit = true;
    return result;
}
