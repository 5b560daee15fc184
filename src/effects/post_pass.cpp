// The transition mixer and the post pass: the frame's picture into the output with its accents and overlay.
#include "effects/effect_draw.h"
#include "draw/canvas.h"
#include "effects/effect_gpu.h"

// The post program's uniforms by name, in the order of the enum below; R comes from the build.
enum post_uniform {
    P_S, P_X, P_OFF, P_SRC_SCALE, P_FLIP_Y, P_TIME, P_PUNCH, P_RGB, P_GLITCH, P_SEED, P_INV, P_FLASH, P_FLASH_C,
    P_FADE, P_SCAN, P_HAT, P_SHAKE, P_MIRROR, POST_UNIFORM_COUNT
};
// The order must follow the enum exactly: locations() stores the place of names[i] in at[i], so a
// name out of step would send one value to another uniform.
static const char* const POST_NAMES[POST_UNIFORM_COUNT] = {
    "S", "X", "uOff", "uSrcScale", "uFlipY", "uTime", "uPunch", "uRGB", "uGlitch", "uSeed", "uInv", "uFlash",
    "uFlashC", "uFade", "uScan", "uHat", "uShake", "uMirror",
};

enum xfade_uniform { X_A, X_B, X_FLIP, X_P, X_KIND, X_TIME, XFADE_UNIFORM_COUNT };
static const char* const XFADE_NAMES[XFADE_UNIFORM_COUNT] = {"A", "B", "uFlip", "uP", "uKind", "uTime"};

// The locations of names in program, looked up again only when the program changes.
struct location_cache {
    GLuint program;
    // Sized for the larger list, the post program's 18 names; a mixer's cache fills only the first
    // 6.
    GLint at[POST_UNIFORM_COUNT];
};

static const GLint* locations(location_cache* cache, GLuint program, const char* const* names, int count)
{
    // A static cache starts with program 0, so the first real program always triggers the lookup.
    // A name the linked program doesn't use gets -1, which glUniform ignores.
    if (cache->program != program) {
        cache->program = program;
        for (int i = 0; i < count; i++) cache->at[i] = gl.GetUniformLocation(program, names[i]);
    }
    return cache->at;
}

static const GLint* post_uniforms()
{
    static location_cache cache;
    return locations(&cache, post_program.program, POST_NAMES, POST_UNIFORM_COUNT);
}

// The mixer that draws the kind: its own program when built, else the general one (other kinds mix).
static const effect_uniforms& mixer_of(int kind)
{
    // Kinds outside the range take entry 1, so kind 0 draws with the first kind's own program if
    // that was built.
    int k = kind >= 1 && kind <= XFADE_KIND_COUNT ? kind : 1;
    return xfade_kind_programs[k].program ? xfade_kind_programs[k] : xfade_program;
}

static const GLint* xfade_uniforms(GLuint program)
{
    // One cache serves all mixers, so a change of kind looks the six names up again, and later
    // frames with the same mixer reuse them.
    static location_cache cache;
    return locations(&cache, program, XFADE_NAMES, XFADE_UNIFORM_COUNT);
}

// The incoming layer as it is drawn: at the outgoing layer's picture size, catching up the same frames.
static draw_request incoming_of(const draw_request& a)
{
    // Works on a copy, so the request behind a.incoming keeps its own values. The caller must have
    // checked that a.incoming is not null.
    draw_request b = *a.incoming;
    b.picture_width = a.picture_width;
    b.picture_height = a.picture_height;
    b.sim_frames_due = a.sim_frames_due;
    b.sim_budget_ms = a.sim_budget_ms;
    b.snare = a.snare;
    return b;
}

static GLuint draw_any(const draw_request& r, int tag, int* flip)
{
    *flip = 0;
    // A negative effect number marks a layer. Only draw_layer is given flip, so an effect's
    // picture always reports 0.
    return r.effect >= 0 ? draw_effect(r, tag) : draw_layer(r, tag, flip);
}

GLuint mix_transition(const draw_request& a, GLuint a_texture, int a_flip)
{
    draw_request b = incoming_of(a);
    int b_flip = 0;
    // Drawn before the mixer's target, program and textures are bound, so whatever this leaves
    // bound does no harm below. Its own target tag keeps it apart from the outgoing picture, which
    // is still to be read.
    GLuint b_texture = draw_any(b, TARGET_INCOMING, &b_flip);
    render_target* target = pooled_target(a.picture_width, a.picture_height, TARGET_MIXED);
    GLuint texture = target->texture;
    gl.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    gl.Viewport(0, 0, target->width, target->height);
    const effect_uniforms& mixer = mixer_of(a.transition_kind);
    const GLint* l = xfade_uniforms(mixer.program);
    gl.UseProgram(mixer.program);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, b_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, a_texture);
    gl.Uniform1i(l[X_A], 0);
    gl.Uniform1i(l[X_B], 1);
    gl.Uniform2f(l[X_FLIP], (float)a_flip, (float)b_flip);
    gl.Uniform2f(mixer.R, (float)target->width, (float)target->height);
    gl.Uniform1f(l[X_P], a.progress);
    gl.Uniform1i(l[X_KIND], a.transition_kind);
    gl.Uniform1f(l[X_TIME], a.post_time);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    return texture;
}

static void set_post_uniforms(const draw_request& r, int flip)
{
    // glUniform writes to the program in use, so post_program must be current before this is
    // called.
    const GLint* l = post_uniforms();
    gl.Uniform1i(l[P_S], 0);
    gl.Uniform1i(l[P_X], 1);
    gl.Uniform2f(post_program.R, (float)r.viewport_width, (float)r.viewport_height);
    // Window coordinates count from the framebuffer's corner rather than the viewport's, so the
    // origin goes along with the size.
    gl.Uniform2f(l[P_OFF], (float)r.viewport_x, (float)r.viewport_y);
    gl.Uniform2f(l[P_SRC_SCALE], 1.0f, 1.0f);
    gl.Uniform1f(l[P_FLIP_Y], (float)flip);
    gl.Uniform1f(l[P_TIME], r.post_time);
    gl.Uniform1f(l[P_PUNCH], r.punch);
    gl.Uniform1f(l[P_RGB], r.rgb_split);
    gl.Uniform1f(l[P_GLITCH], r.glitch);
    gl.Uniform1f(l[P_SEED], r.glitch_seed);
    gl.Uniform1f(l[P_INV], r.invert);
    gl.Uniform1f(l[P_FLASH], r.flash);
    gl.Uniform3f(l[P_FLASH_C], r.flash_colour[0], r.flash_colour[1], r.flash_colour[2]);
    gl.Uniform1f(l[P_FADE], r.fade);
    gl.Uniform1f(l[P_SCAN], r.scanlines);
    gl.Uniform1f(l[P_HAT], r.hat);
    gl.Uniform2f(l[P_SHAKE], r.shake[0], r.shake[1]);
    gl.Uniform1i(l[P_MIRROR], r.mirror);
}

void post_pass(const draw_request& r)
{
    int flip = 0;
    GLuint source = draw_any(r, TARGET_PICTURE, &flip);
    // At progress 0 the outgoing picture stands alone, between 0 and 1 both are mixed, and from 1
    // on the incoming one replaces it.
    if (r.incoming && r.progress > 0.0f) {
        if (r.progress < 1.0f) {
            source = mix_transition(r, source, flip);
            // The mixer was given both flips, so its result goes on without one; keeping the old
            // value would apply it twice.
            flip = 0;
        } else {
            source = draw_any(incoming_of(r), TARGET_INCOMING, &flip);
        }
    }
    // The upload reads 1280 by 720 pixels of four bytes from px, so a canvas of another size is
    // left out and the texture keeps its earlier content.
    if (r.overlay && r.overlay_changed && r.overlay->w == 1280 && r.overlay->h == 720) {
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, overlay_texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, r.overlay->px);
        gl.ActiveTexture(GL_TEXTURE0);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, r.target_framebuffer);
    gl.Viewport(0, 0, r.target_width, r.target_height);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // glClear ignores the viewport, so the area around the picture turns black too: a 1920x1080
    // viewport at y 60 in a 1920x1200 target leaves 60 black rows above and below.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Viewport(r.viewport_x, r.viewport_y, r.viewport_width, r.viewport_height);
    gl.UseProgram(post_program.program);
    gl.ActiveTexture(GL_TEXTURE1);
    // Bound on every frame, uploaded or not, so an unchanged overlay shows its last upload.
    gl.BindTexture(GL_TEXTURE_2D, overlay_texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, source);
    set_post_uniforms(r, flip);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
}
