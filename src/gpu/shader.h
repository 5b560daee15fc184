// GLSL sources built into the program, their preparation for the driver, compiling and linking.
//
// Every program is the shared full-screen-triangle vertex shader plus one fragment shader taken by
// name from `shader_sources`. build_program hands a program to the driver without reading any status,
// so many builds can be in flight at once (the driver compiles them on its own threads where it can);
// finish_program reads the results. All compiler and linker messages go through shader_message into
// shader_messages (diagnostics/log.h). Main thread only.
#pragma once
#include "gpu/gl.h"
#include <cstddef>

enum {
    SHADER_SOURCE_LIMIT = 64,    // rows of shader_sources (the 29 known names and any other .frag files)
    SHADER_HEADER_SIZE = 512,    // the inserted first string, including its terminating zero
    SHADER_INFO_LOG_SIZE = 4096, // compiler and linker logs are cut at this size
};

// One GLSL source: its name ("post" is the file "shaders/post.frag") and its zero-terminated text.
struct shader_source {
    const char* name;
    const char* text;
};

// The sources, in the order "bulb", "cloud", "kal", ... "xfade" for those that are built in, then any
// other "shaders/*.frag" files in name order; ended by a row whose name is null. Filled on first use.
// A source line `#include "header.glsl"` is replaced by the text of shaders/header.glsl when the table is
// filled, so every effect program shares one copy of its header; a source may include several such files
// (the fractal programs share their crystal), and included files include nothing themselves.
extern shader_source shader_sources[SHADER_SOURCE_LIMIT + 1];

// The 29 known source names in table order.
extern const char* const shader_source_names[29];

// The shared vertex shader: one triangle covering the viewport from gl_VertexID, no attributes.
extern const char* const shared_vertex_shader;

// A linked program and the locations of its uniforms R, T, F, P, M, U, D (-1 when absent).
struct effect_uniforms {
    GLuint program;
    GLint R, T, F, P, M, U, D;
};

// One program under construction, from build_program to finish_program.
struct program_build {
    const char* name;             // source name, not owned; also used in messages
    effect_uniforms* uniforms;    // where the finished program is stored
    GLuint vertex_shader;         // 0 until built
    GLuint fragment_shader;       // 0 until built
    GLuint program;               // 0 until built; stays 0 for an unknown name
    bool done;                    // set by finish_program (or by build_program for an unknown name)
};

// How one program is built; the zero record builds it as it stands.
struct build_options {
    bool lowq;            // adds "#define LOWQ 1" to the fragment shader: the low-quality variant
    const char* defines;  // define lines added to the fragment shader after that, or null
    bool keep_binary;     // links the program with the binary-retrievable hint
};

// The GLSL version every compilation targets: the context's (330, 150, 140, 130) or GX_GLSL; 330 by default.
int glsl_version();
// Sets it, for the context the start-up obtained (and for tests).
void set_glsl_version(int version);

// The shader as handed to the driver: one or two strings, plus the rewritten copy it may own.
struct assembled_shader {
    const char* parts[2];
    int count;
    char header[SHADER_HEADER_SIZE];
    char* copy;                   // the rewritten text for versions other than 330, or null
};

// Fills shader_sources from the built-in "shaders/" files (done automatically on first use).
void load_shader_sources();

// Fills shader_sources from another file set with the same calls as embedded/embedded.h (for tests and tools).
void load_shader_sources_from(void (*each)(const char* prefix, void (*visit)(const char* name, void* user), void* user),
                              const unsigned char* (*find)(const char* name, size_t* size));

// The text of the named source, or null when there is none.
const char* find_shader_source(const char* name);

// Removes the const qualifier of constant arrays with an initialiser (older GLSL lacks them), in place.
void rewrite_const_arrays(char* text);

// Prepares a source for the driver under the options and the GLSL version; release with free_assembled_shader.
void assemble_shader(GLenum type, const char* text, const build_options& options, assembled_shader* out);

// Frees the copy an assembled shader may own.
void free_assembled_shader(assembled_shader* shader);

// Creates a shader of the type from the text and starts compiling it; its status is not read. Returns its name.
GLuint compile_shader(GLenum type, const char* text, const build_options& options = build_options{});

// Hands the named program, built with the options, to the driver (compile and link started, nothing read).
// 0 when handed over; 1 when the name has no source ("no shader %s\n"; the record is then done).
int build_program(const char* name, effect_uniforms* uniforms, program_build* build,
                  const build_options& options = build_options{});

// Reads the build's results: 0 when both shaders compiled and the program linked (the uniforms record is
// then filled), 1 otherwise with the info logs in shader_messages. Blocks until the driver is done.
int finish_program(program_build* build);

// 1 when the named program's source contains the text "LOWQ" (a low-quality branch), else 0 (also for null
// and for a name without a source). An effect's variant: has_lowq_variant(effect_table[e].program).
int has_lowq_variant(const char* program);

// Asks the driver for all the compiler threads it wants; 1 when it supports
// GL_KHR_parallel_shader_compile or GL_ARB_parallel_shader_compile, else 0.
int gl_parallel_compile();

// With parallel compilation: 1 when finish_program would not wait (GL_COMPLETION_STATUS_KHR is set,
// or the build has no program or is done), else 0. Without it, do not call this: just finish.
int build_completed(const program_build* build);
