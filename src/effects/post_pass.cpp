// The transition mixer and the post pass: the frame's picture into the output with its accents and overlay.
#include "effects/effect_draw.h"
#include "draw/canvas.h"
#include "effects/effect_gpu.h"

// Uniform locations of the post program, looked up once per program.
struct post_locations {
    GLuint program;
    GLint S, X, R, uOff, uSrcScale, uFlipY, uTime, uPunch, uRGB, uGlitch, uSeed, uInv, uFlash, uFlashC, uFade,
        uScan, uHat, uShake, uMirror;
};

struct xfade_locations {
    GLuint program;
    GLint A, B, uFlip, uP, uKind, uTime;
};

static const post_locations& post_uniforms()
{
    static post_locations l = {};
    GLuint p = post_program.program;
    if (l.program == p) return l;
    l.program = p;
    l.S = gl.GetUniformLocation(p, "S");
    l.X = gl.GetUniformLocation(p, "X");
    l.R = post_program.R;
    l.uOff = gl.GetUniformLocation(p, "uOff");
    l.uSrcScale = gl.GetUniformLocation(p, "uSrcScale");
    l.uFlipY = gl.GetUniformLocation(p, "uFlipY");
    l.uTime = gl.GetUniformLocation(p, "uTime");
    l.uPunch = gl.GetUniformLocation(p, "uPunch");
    l.uRGB = gl.GetUniformLocation(p, "uRGB");
    l.uGlitch = gl.GetUniformLocation(p, "uGlitch");
    l.uSeed = gl.GetUniformLocation(p, "uSeed");
    l.uInv = gl.GetUniformLocation(p, "uInv");
    l.uFlash = gl.GetUniformLocation(p, "uFlash");
    l.uFlashC = gl.GetUniformLocation(p, "uFlashC");
    l.uFade = gl.GetUniformLocation(p, "uFade");
    l.uScan = gl.GetUniformLocation(p, "uScan");
    l.uHat = gl.GetUniformLocation(p, "uHat");
    l.uShake = gl.GetUniformLocation(p, "uShake");
    l.uMirror = gl.GetUniformLocation(p, "uMirror");
    return l;
}

static const xfade_locations& xfade_uniforms()
{
    static xfade_locations l = {};
    GLuint p = xfade_program.program;
    if (l.program == p) return l;
    l.program = p;
    l.A = gl.GetUniformLocation(p, "A");
    l.B = gl.GetUniformLocation(p, "B");
    l.uFlip = gl.GetUniformLocation(p, "uFlip");
    l.uP = gl.GetUniformLocation(p, "uP");
    l.uKind = gl.GetUniformLocation(p, "uKind");
    l.uTime = gl.GetUniformLocation(p, "uTime");
    return l;
}

// The incoming layer as it is drawn: at the outgoing layer's picture size, catching up the same frames.
static draw_request incoming_of(const draw_request& a)
{
    draw_request b = *a.incoming;
    b.picture_width = a.picture_width;
    b.picture_height = a.picture_height;
    b.sim_frames_due = a.sim_frames_due;
    b.snare = a.snare;
    return b;
}

static GLuint draw_any(const draw_request& r, int tag, int* flip)
{
    *flip = 0;
    return r.effect >= 0 ? draw_effect(r, tag) : draw_layer(r, tag, flip);
}

GLuint mix_transition(const draw_request& a, GLuint a_texture, int a_flip)
{
    draw_request b = incoming_of(a);
    int b_flip = 0;
    GLuint b_texture = draw_any(b, TARGET_INCOMING, &b_flip);
    render_target* target = pooled_target(a.picture_width, a.picture_height, TARGET_MIXED);
    GLuint texture = target->texture;
    gl.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    gl.Viewport(0, 0, target->width, target->height);
    const xfade_locations& l = xfade_uniforms();
    gl.UseProgram(xfade_program.program);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, b_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, a_texture);
    gl.Uniform1i(l.A, 0);
    gl.Uniform1i(l.B, 1);
    gl.Uniform2f(l.uFlip, (float)a_flip, (float)b_flip);
    gl.Uniform2f(xfade_program.R, (float)target->width, (float)target->height);
    gl.Uniform1f(l.uP, a.progress);
    gl.Uniform1i(l.uKind, a.transition_kind);
    gl.Uniform1f(l.uTime, a.post_time);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    return texture;
}

static void set_post_uniforms(const draw_request& r, int flip)
{
    const post_locations& l = post_uniforms();
    gl.Uniform1i(l.S, 0);
    gl.Uniform1i(l.X, 1);
    gl.Uniform2f(l.R, (float)r.viewport_width, (float)r.viewport_height);
    gl.Uniform2f(l.uOff, (float)r.viewport_x, (float)r.viewport_y);
    gl.Uniform2f(l.uSrcScale, 1.0f, 1.0f);
    gl.Uniform1f(l.uFlipY, (float)flip);
    gl.Uniform1f(l.uTime, r.post_time);
    gl.Uniform1f(l.uPunch, r.punch);
    gl.Uniform1f(l.uRGB, r.rgb_split);
    gl.Uniform1f(l.uGlitch, r.glitch);
    gl.Uniform1f(l.uSeed, r.glitch_seed);
    gl.Uniform1f(l.uInv, r.invert);
    gl.Uniform1f(l.uFlash, r.flash);
    gl.Uniform3f(l.uFlashC, r.flash_colour[0], r.flash_colour[1], r.flash_colour[2]);
    gl.Uniform1f(l.uFade, r.fade);
    gl.Uniform1f(l.uScan, r.scanlines);
    gl.Uniform1f(l.uHat, r.hat);
    gl.Uniform2f(l.uShake, r.shake[0], r.shake[1]);
    gl.Uniform1i(l.uMirror, r.mirror);
}

void post_pass(const draw_request& r)
{
    int flip = 0;
    GLuint source = draw_any(r, TARGET_PICTURE, &flip);
    if (r.incoming && r.progress > 0.0f) {
        if (r.progress < 1.0f) {
            source = mix_transition(r, source, flip);
            flip = 0;
        } else {
            source = draw_any(incoming_of(r), TARGET_INCOMING, &flip);
        }
    }
    if (r.overlay && r.overlay_changed && r.overlay->w == 1280 && r.overlay->h == 720) {
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, overlay_texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, r.overlay->px);
        gl.ActiveTexture(GL_TEXTURE0);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, r.target_framebuffer);
    gl.Viewport(0, 0, r.target_width, r.target_height);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Viewport(r.viewport_x, r.viewport_y, r.viewport_width, r.viewport_height);
    gl.UseProgram(post_program.program);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, overlay_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, source);
    set_post_uniforms(r, flip);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
}
