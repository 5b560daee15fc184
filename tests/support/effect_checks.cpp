/*
 * Helpers for tests that draw effect programs and compare the pictures with stored ones. A program
 * is built from text, drawn and read back as RGBA floats, and then measured against a reference
 * frame loaded in the same layout. The two measures leave out alpha and turn mismatched sizes into
 * a failing value. Building and drawing need a current GL context.
 */
#include "support/effect_checks.h"
#include "diagnostics/log.h"
#include "gpu/shader.h"
#include <cmath>
#include <cstring>
// A private copy of the PNG reader (the draw tests have their own): all of it static, most of it unused.
#include "support/stb_image_static.h"

// An absent or unreadable file gives an empty vector and leaves width and height untouched.
std::vector<float> load_reference_frame(const char* program, int* width, int* height)
{
    std::string path = std::string(GRIM_SOURCE_DIR) + "/tests/fixtures/effects/" + program + ".png";
    int w = 0, h = 0, n = 0;
    unsigned char* bytes = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!bytes) return {};
    std::vector<float> out((size_t)w * h * 4);
    // PNG rows run from the top and GL rows from the bottom, so row y lands in row h - 1 - y.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            out[(size_t)(h - 1 - y) * w * 4 + x] = bytes[(size_t)y * w * 4 + x] / 255.0f;
    stbi_image_free(bytes);
    *width = w;
    *height = h;
    return out;
}

// The picture's values as an 8-bit PNG stores them.
static float quantised(float v)
{
    // Clamping comes first, as values outside 0 to 1 cannot be stored. 0.5 becomes 128 / 255.
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return std::round(v * 255.0f) / 255.0f;
}

// Counts channels, not pixels: one bad channel costs a third of its pixel. A NaN never passes the
// comparison, so it counts as different.
double share_within(const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    if (a.size() != b.size() || a.empty()) return 0.0;
    size_t good = 0, all = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        ++all;
        // The small extra lets a difference of exactly the tolerance pass despite float rounding.
        if (std::fabs(quantised(a[i]) - quantised(b[i])) <= tolerance + 1e-6f) ++good;
    }
    return (double)good / (double)all;
}

// Uses the raw values, so anything beyond 0 to 1 counts in full. Mismatched sizes give a huge
// value that fails any sensible limit.
double mean_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0.0;
    size_t all = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        sum += std::fabs((double)a[i] - (double)b[i]);
        ++all;
    }
    return sum / (double)all;
}

std::string probe_source(const char* program, const char* probe_main)
{
    const char* text = find_shader_source(program);
    if (!text) return "";
    std::string s = text;
    size_t at = s.find("void main()");
    if (at == std::string::npos) return "";
    // The program's own main is renamed, so the probe can bring its own and still call
    // picture_main.
    s.replace(at, std::strlen("void main()"), "void picture_main()");
    return s + "\n" + probe_main;
}

// Compile results are not checked here, because a shader that failed to compile makes the link
// fail too.
test_program build_program_from_text(const char* fragment)
{
    test_program p;
    GLuint vs = compile_shader(GL_VERTEX_SHADER, shared_vertex_shader);
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment);
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[SHADER_INFO_LOG_SIZE] = "";
        gl.GetShaderInfoLog(fs, sizeof log, nullptr, log);
        shader_message("probe:\n%s\n", log);
        gl.DeleteProgram(program);
    } else {
        p.program = program;
        // A uniform the program does not use gets location -1, which GL ignores when it is set.
        p.R = gl.GetUniformLocation(program, "R");
        p.T = gl.GetUniformLocation(program, "T");
        p.F = gl.GetUniformLocation(program, "F");
        p.P = gl.GetUniformLocation(program, "P");
        p.M = gl.GetUniformLocation(program, "M");
        p.U = gl.GetUniformLocation(program, "U");
        p.D = gl.GetUniformLocation(program, "D");
        p.X = gl.GetUniformLocation(program, "X");
    }
    // Shaders still attached to a linked program are only marked, and go when the program is
    // deleted.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    return p;
}

std::vector<float> draw_and_read(const test_program& p, const program_draw& d)
{
    render_target t = draw_test_program(p, d);
    // The pixels must be read before the target is freed.
    std::vector<float> out = read_target(t);
    free_render_target(&t);
    return out;
}
