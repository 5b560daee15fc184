// The OpenGL entry points, the fixed GL state, textures and off-screen render targets.
//
// Every GL call of the program goes through the table `gl`, filled once by
// gl_load_entry_points right after the context exists. A member is the GL name
// without its "gl" prefix, so a call reads like the C API with one dot:
//
//     gl.GenTextures(1, &name);            // glGenTextures
//     gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
//     gl.DrawArrays(GL_TRIANGLES, 0, 3);
//
// Types and enums come from SDL_opengl.h and SDL_opengl_glext.h (included here);
// never call the system's glFoo prototypes directly, and link no GL loader.
// Optional functions (timer queries, program binaries, compiler threads) are
// looked up where they are used, with gl_lookup. Main thread only.
#pragma once
#include <SDL_opengl.h>
#include <SDL_opengl_glext.h>

// The 47 required functions in load order: X(return type, name without "gl", (parameters)).
#define GL_ENTRY_POINTS(X)                                                                          \
    X(GLuint, CreateShader, (GLenum type))                                                          \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)) \
    X(void, CompileShader, (GLuint shader))                                                         \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint* params))                              \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei* length, GLchar* log))          \
    X(void, DeleteShader, (GLuint shader))                                                          \
    X(GLuint, CreateProgram, (void))                                                                \
    X(void, AttachShader, (GLuint program, GLuint shader))                                          \
    X(void, LinkProgram, (GLuint program))                                                          \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint* params))                            \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei* length, GLchar* log))        \
    X(void, UseProgram, (GLuint program))                                                           \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                              \
    X(void, Uniform1f, (GLint location, GLfloat v0))                                                \
    X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1))                                    \
    X(void, Uniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                        \
    X(void, Uniform1i, (GLint location, GLint v0))                                                  \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value))                      \
    X(void, GenVertexArrays, (GLsizei n, GLuint* arrays))                                           \
    X(void, BindVertexArray, (GLuint array))                                                        \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                  \
    X(void, GenTextures, (GLsizei n, GLuint* textures))                                             \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                    \
    X(void, BindTexture, (GLenum target, GLuint texture))                                           \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width,           \
                         GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels)) \
    X(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, \
                            GLsizei height, GLenum format, GLenum type, const void* pixels))         \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                              \
    X(void, ActiveTexture, (GLenum texture))                                                        \
    X(void, PixelStorei, (GLenum pname, GLint param))                                               \
    X(void, GenFramebuffers, (GLsizei n, GLuint* framebuffers))                                     \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                            \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer))                                   \
    X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget,              \
                                   GLuint texture, GLint level))                                    \
    X(GLenum, CheckFramebufferStatus, (GLenum target))                                              \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))                            \
    X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                  \
    X(void, Clear, (GLbitfield mask))                                                               \
    X(void, Disable, (GLenum cap))                                                                  \
    X(void, Enable, (GLenum cap))                                                                   \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                             \
    X(const GLubyte*, GetString, (GLenum name))                                                     \
    X(GLenum, GetError, (void))                                                                     \
    X(void, GetIntegerv, (GLenum pname, GLint* data))                                               \
    X(void, DeleteProgram, (GLuint program))                                                        \
    X(void, Finish, (void))                                                                         \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,            \
                         GLenum type, void* pixels))

enum { GL_ENTRY_POINT_COUNT = 46, TARGET_POOL_SIZE = 24 };

// The table of required functions; all null until gl_load_entry_points succeeds.
struct gl_functions {
#define GL_TABLE_MEMBER(ret, name, params) ret (APIENTRY* name) params;
    GL_ENTRY_POINTS(GL_TABLE_MEMBER)
#undef GL_TABLE_MEMBER
};
extern gl_functions gl;

// A function from a GL name ("glCreateShader") to its address, or null when the driver lacks it.
typedef void* (*gl_lookup_fn)(const char* name);

// An off-screen colour target: one texture as colour attachment 0 of one framebuffer, no depth.
// An all-zero record means no target.
struct render_target {
    GLuint texture;
    GLuint framebuffer;
    int width;
    int height;
};

// Pool tags: what a pooled target is for.
enum {
    TARGET_PICTURE = 0,   // the picture of the current effect or scene, and one-off draws at start-up
    TARGET_INCOMING = 1,  // the second (incoming) picture of a transition
    TARGET_MIXED = 2,     // the mixed picture of a transition
};

// Looks up the 47 functions in table order through lookup (SDL_GL_GetProcAddress in the program);
// 0 when all were found, 1 at the first missing one ("GL: missing %s\n" is logged, later entries stay null).
int gl_load_entry_points(gl_lookup_fn lookup);

// The lookup that gl_load_entry_points was given, for optional functions; null when nothing was loaded yet.
// Some systems (GLX) give an address for any name: check the function's extension or GL version first.
void* gl_lookup(const char* name);

// Sets the fixed state: one bound vertex array for the whole run, no blending, no depth test, unpack alignment 1.
void gl_init_state();

// Makes a 2D texture (clamped to the edges, no mipmaps, both filters = filter) from data or uninitialised
// when data is null; the texture is left bound on the active unit. Returns its name.
GLuint gl_create_texture(int width, int height, GLint internal_format, GLenum pixel_format,
                         GLenum pixel_type, GLint filter, const void* data);

// Makes a target (GL_RGBA pixels of the given internal format and type), cleared to opaque black; leaves the
// viewport at its size and framebuffer 0 bound. An incomplete framebuffer is logged and returned all the same.
render_target make_render_target(int width, int height, GLint internal_format, GLenum pixel_type, GLint filter);

// Deletes the target's texture and framebuffer (when it has a texture) and zeroes the record.
void free_render_target(render_target* target);

// A pooled GL_RGBA8 linear target of exactly this size and tag, made on first request. When all 24 entries
// are in use, a new size or tag first frees the whole pool. Use the pointer at once, never across a later call.
render_target* pooled_target(int width, int height, int tag);

// The number of pool entries in use, 0..24.
int target_pool_count();

// Frees every pooled target and empties the pool (before the GL context goes away).
void free_target_pool();
