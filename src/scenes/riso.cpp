// Risograph pass: the "prism" program drawn over an uploaded ink canvas.
#include "scenes/riso.h"
#include "scenes/scene.h"

namespace {
riso_program prog = {};
bool built = false;
// Latched after a failed build, so later calls return 1 at once instead of compiling again.
bool failed = false;
GLuint ink_texture = 0;
}  // namespace

int riso_build() {
    if (built) return 0;
    if (failed) return 1;
    program_build b;
    if (build_program("prism", &prog.base, &b) != 0 || finish_program(&b) != 0) {
        failed = true;
        return 1;
    }
    prog.uD = gl.GetUniformLocation(prog.base.program, "uD");
    prog.uMis = gl.GetUniformLocation(prog.base.program, "uMis");
    prog.uSnare = gl.GetUniformLocation(prog.base.program, "uSnare");
    built = true;
    return 0;
}

// Null until riso_build has succeeded, so a half-filled prog is not handed out.
const riso_program* riso_get() { return built ? &prog : nullptr; }

void riso_set_uniforms(int width, int height, float snare) {
    gl.Uniform1i(prog.uD, 0);
    gl.Uniform2f(prog.base.R, (float)width, (float)height);
    // Both components scale with the pulse: snare 1 sets (5, -3), snare 0 sets (0, 0).
    gl.Uniform2f(prog.uMis, 5.0f * snare, -3.0f * snare);
    gl.Uniform1f(prog.uSnare, snare);
}

int riso_print(const canvas* ink, const render_target* target, float snare) {
    // These checks come before the first GL call, so a refused print leaves the GL state alone.
    // The size must match because the upload below reads 640x360 pixels.
    if (!built || !ink || ink->w != PRISM_W || ink->h != PRISM_H || !target) return 1;
    gl.ActiveTexture(GL_TEXTURE0);
    // The first print creates the texture with its pixels; later ones only replace the contents.
    if (!ink_texture) {
        ink_texture = gl_create_texture(PRISM_W, PRISM_H, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, ink->px);
    } else {
        gl.BindTexture(GL_TEXTURE_2D, ink_texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, PRISM_W, PRISM_H, GL_RGBA, GL_UNSIGNED_BYTE, ink->px);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    gl.Viewport(0, 0, target->width, target->height);
    gl.UseProgram(prog.base.program);
    riso_set_uniforms(target->width, target->height, snare);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    return 0;
}
