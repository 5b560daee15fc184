// Loading the OpenGL entry points, the fixed GL state, textures, render targets and their pool.
#include "gpu/gl.h"
#include "diagnostics/log.h"
#include <cstring>

gl_functions gl;

static gl_lookup_fn lookup_used;

// A pool slot; size and tag together are its key.
struct pool_entry {
    render_target target;
    int tag;
};
// Slots 0 to pool_used - 1 are live. Callers get pointers into this array, so a slot that is
// emptied and refilled changes under an old pointer.
static pool_entry pool[TARGET_POOL_SIZE];
static int pool_used;

int gl_load_entry_points(gl_lookup_fn lookup)
{
    std::memset(&gl, 0, sizeof gl);
    // Stored before the table is filled, so gl_lookup works even after a load that stopped at a
    // missing function.
    lookup_used = lookup;
    // Each entry is looked up and stored in table order; the first miss stops the load.
#define GL_LOAD_ONE(ret, name, params)                                   \
    {                                                                    \
        void* address = lookup("gl" #name);                              \
        if (!address) {                                                  \
            log_line("GL: missing %s\n", "gl" #name);                    \
            return 1;                                                    \
        }                                                                \
        std::memcpy(&gl.name, &address, sizeof address);                 \
    }
    GL_ENTRY_POINTS(GL_LOAD_ONE)
#undef GL_LOAD_ONE
    return 0;
}

void* gl_lookup(const char* name)
{
    return lookup_used ? lookup_used(name) : nullptr;
}

void gl_init_state()
{
    // A core profile refuses to draw without a bound vertex array, even though the shaders here
    // read no attributes.
    GLuint vertex_array = 0;
    gl.GenVertexArrays(1, &vertex_array);
    gl.BindVertexArray(vertex_array);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    // The default of 4 would expect padded rows: a one-byte image 510 pixels wide would be read
    // 512 bytes apart.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

GLuint gl_create_texture(int width, int height, GLint internal_format, GLenum pixel_format,
                         GLenum pixel_type, GLint filter, const void* data)
{
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, pixel_format, pixel_type, data);
    // The default minifying filter wants mipmaps; with only level 0 present the texture would be
    // incomplete and not sample properly.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

render_target make_render_target(int width, int height, GLint internal_format, GLenum pixel_type, GLint filter)
{
    render_target t = {};
    t.texture = gl_create_texture(width, height, internal_format, GL_RGBA, pixel_type, filter, nullptr);
    gl.GenFramebuffers(1, &t.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_line("fbo %dx%d incomplete\n", width, height);
    gl.Viewport(0, 0, width, height);
    gl.ClearColor(0, 0, 0, 1);
    // Gives the uninitialised texture defined contents, so a pass may read it before anything is
    // drawn there.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    t.width = width;
    t.height = height;
    return t;
}

void free_render_target(render_target* target)
{
    // The zeroed record makes a second call on the same target do nothing.
    if (target->texture != 0) {
        gl.DeleteTextures(1, &target->texture);
        gl.DeleteFramebuffers(1, &target->framebuffer);
    }
    *target = render_target{};
}

render_target* pooled_target(int width, int height, int tag)
{
    for (int i = 0; i < pool_used; ++i) {
        pool_entry* e = &pool[i];
        // The tag keeps equal sizes apart, so a transition can read two pictures while drawing a
        // third.
        if (e->target.width == width && e->target.height == height && e->tag == tag) return &e->target;
    }
    // With 24 slots taken, a 25th key empties them all and goes into slot 0, leaving the count at
    // 1.
    if (pool_used == TARGET_POOL_SIZE) free_target_pool();
    pool_entry* e = &pool[pool_used++];
    e->target = make_render_target(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, GL_LINEAR);
    e->tag = tag;
    return &e->target;
}

int target_pool_count()
{
    return pool_used;
}

void free_target_pool()
{
    // Freeing deletes GL objects, so the context must still be current.
    for (int i = 0; i < pool_used; ++i) free_render_target(&pool[i].target);
    pool_used = 0;
}
