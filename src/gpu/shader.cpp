/*
 * Keeps a table of shader texts by name and turns them into linked programs. Loading fills the
 * table, known names first and other .frag files after, with include lines already expanded. A
 * build looks up the text, puts a version line and defines before it, and starts compiling and
 * linking without asking for the outcome, so several builds can be under way at once.
 * finish_program then reads the results and fills in the uniform locations; build_completed can be
 * polled in between. The table, the expanded texts and the target version are shared static state
 * without locking.
 */
#include "gpu/shader.h"
#include "diagnostics/log.h"
#include "embedded/embedded.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The extra row is never filled, so its null name ends the table even when it is full.
shader_source shader_sources[SHADER_SOURCE_LIMIT + 1];

const char* const shader_source_names[29] = {
    "bulb", "cloud", "kal", "kal_show", "kifs", "lp", "lp_show", "meta", "mosh", "mosh_show",
    "part", "pt", "pt_show", "rd", "rd_show", "sdf", "text", "tun", "vox", "vox_show",
    "vantora", "hwy", "iri", "kifsin", "lobby", "post", "prism", "rays", "xfade",
};

// Vertex ids 0, 1 and 2 become (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole
// viewport without a vertex buffer.
const char* const shared_vertex_shader =
    "#version 330 core\n"
    "void main(){ vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); "
    "gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";

// Read when a shader is assembled, so a change affects later builds only.
static int target_version = 330;

int glsl_version() { return target_version; }
void set_glsl_version(int version) { target_version = version; }

static const char VERSION_330[] = "#version 330 core";
static const size_t VERSION_330_LENGTH = sizeof VERSION_330 - 1;  // 17
static const char SHADER_DIR[] = "shaders/";
static const char SHADER_SUFFIX[] = ".frag";
static const char INCLUDE_LINE[] = "#include \"";

// ---- the source table ----

static bool sources_loaded;
static int source_count;
// The table stores name pointers, so names cut out of a path need storage that outlives the visit.
// Row i belongs to table row i.
static char other_names[SHADER_SOURCE_LIMIT][128];  // names of the files beyond the known ones

struct table_filler {
    const unsigned char* (*find)(const char* name, size_t* size);
};

static bool is_known_name(const char* name)
{
    for (const char* known : shader_source_names)
        if (std::strcmp(known, name) == 0) return true;
    return false;
}

// Texts made by expanding an include line; freed when the table is filled again.
static char* expanded_texts[SHADER_SOURCE_LIMIT];
// Cannot pass the array's end: add_source checks for a full table first and expands at most one
// text per row.
static int expanded_count;
static const unsigned char* (*include_find)(const char* name, size_t* size);

// Texts handed out earlier by find_shader_source may point here, so they must not be used across a
// reload.
static void free_expanded_texts()
{
    for (int i = 0; i < expanded_count; ++i) std::free(expanded_texts[i]);
    expanded_count = 0;
}

// The next line at or after from that starts with #include "file", or null.
static const char* next_include_line(const char* text, const char* from)
{
    // Only a match at the start of a line counts, so an include behind a comment mark or an indent
    // is left alone.
    for (const char* line = std::strstr(from, INCLUDE_LINE); line; line = std::strstr(line + 1, INCLUDE_LINE))
        if (line == text || line[-1] == '\n') return line;
    return nullptr;
}

// The text of shaders/file for the include line at line, or null (logged when the file is missing).
// *end is set to the end of the line (its newline stays in the text).
static const char* include_text(const char* name, const char* line, const char** end, size_t* size)
{
    const char* file = line + sizeof INCLUDE_LINE - 1;
    const char* quote = std::strchr(file, '"');
    const char* newline = std::strchr(line, '\n');
    // The closing quote must be on the same line, and a name of at most 100 characters plus the 8
    // of the directory fits path.
    if (!quote || (newline && quote > newline) || quote - file > 100) return nullptr;
    char path[128];
    std::snprintf(path, sizeof path, "%s%.*s", SHADER_DIR, (int)(quote - file), file);
    const char* found = (const char*)include_find(path, size);
    if (!found) {
        log_line("shader %s: no include %s\n", name, path);
        return nullptr;
    }
    *end = newline ? newline : quote + std::strlen(quote);
    return found;
}

// The text with every line of the form #include "file" replaced by shaders/file (the included files are
// not searched for includes of their own); the text itself when it has no such line. A line naming a
// missing file stays as it is (the driver then reports it).
static const char* expand_include(const char* name, const char* text)
{
    // The usual case returns the caller's text without allocating.
    if (!include_find || !next_include_line(text, text)) return text;
    std::string out;
    const char* done = text;
    // The search goes on in the original text, not in out, which is why included files are not
    // expanded in turn.
    for (const char* line = next_include_line(text, text); line; line = next_include_line(text, line + 1)) {
        const char* end = nullptr;
        size_t size = 0;
        const char* included = include_text(name, line, &end, &size);
        // done stays where it was, so the unresolved line is copied along with the next piece.
        if (!included) continue;
        out.append(done, (size_t)(line - done));
        out.append(included, size);
        // For "A", an include line and "C", out gets "A" with its newline, then the file, and the
        // last append starts at the newline before "C".
        done = end;
    }
    if (done == text) return text;
    out.append(done);
    char* copy = (char*)std::malloc(out.size() + 1);
    // Without memory the unexpanded text is used, its include lines still in it.
    if (!copy) return text;
    std::memcpy(copy, out.c_str(), out.size() + 1);
    expanded_texts[expanded_count++] = copy;
    return copy;
}

static void add_source(const char* name, const char* text)
{
    if (source_count == SHADER_SOURCE_LIMIT) {
        log_line("shader table full: %s left out\n", name);
        return;
    }
    shader_sources[source_count].name = name;
    shader_sources[source_count].text = expand_include(name, text);
    ++source_count;
}

// Visits one "shaders/..." file; adds it when it is a .frag file whose name is not one of the known ones.
static void add_other_file(const char* file, void* user)
{
    const table_filler* filler = (const table_filler*)user;
    size_t dir = sizeof SHADER_DIR - 1, suffix = sizeof SHADER_SUFFIX - 1;
    size_t length = std::strlen(file);
    // A path must be longer than the 8 characters of the directory and 5 of the suffix:
    // "shaders/post.frag" has 17, which leaves a name of 4.
    if (length <= dir + suffix || std::strcmp(file + length - suffix, SHADER_SUFFIX) != 0) return;
    size_t name_length = length - dir - suffix;
    if (name_length >= sizeof other_names[0]) {
        log_line("shader name too long: %s left out\n", file);
        return;
    }
    char stem[sizeof other_names[0]];
    std::memcpy(stem, file + dir, name_length);
    stem[name_length] = 0;
    // Known names had their turn in the first loop of the load; adding them here would make
    // duplicate rows.
    if (is_known_name(stem)) return;
    size_t size = 0;
    const char* text = (const char*)filler->find(file, &size);
    if (!text) return;
    // Checked before other_names is indexed, since that array has no spare row.
    if (source_count == SHADER_SOURCE_LIMIT) {
        log_line("shader table full: %s left out\n", file);
        return;
    }
    char* name = other_names[source_count];
    std::memcpy(name, stem, name_length + 1);
    add_source(name, text);
}

void load_shader_sources_from(void (*each)(const char* prefix, void (*visit)(const char* name, void* user), void* user),
                              const unsigned char* (*find)(const char* name, size_t* size))
{
    // The table is cleared before the expanded texts are freed, so no row is left pointing at
    // freed memory.
    std::memset(shader_sources, 0, sizeof shader_sources);
    source_count = 0;
    free_expanded_texts();
    include_find = find;
    for (const char* name : shader_source_names) {
        char file[160];
        std::snprintf(file, sizeof file, "%s%s%s", SHADER_DIR, name, SHADER_SUFFIX);
        size_t size = 0;
        const char* text = (const char*)find(file, &size);
        // A known name without a file gets no row, and the following rows move up.
        if (text) add_source(name, text);
    }
    table_filler filler = {find};
    each(SHADER_DIR, add_other_file, &filler);
    sources_loaded = true;
}

void load_shader_sources()
{
    load_shader_sources_from(each_embedded, find_embedded);
}

const char* find_shader_source(const char* name)
{
    // Loads the built-in files on first use, unless load_shader_sources_from has already filled
    // the table.
    if (!sources_loaded) load_shader_sources();
    for (const shader_source* s = shader_sources; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->text && s->text[0] ? s->text : nullptr;
    return nullptr;
}

// ---- source assembly ----

static bool is_word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// For one "const " at hit: blanks the qualifier when a "[" comes before the first "=" of the declaration.
static void rewrite_one_const(char* text, char* hit)
{
    // Skips a match that is the tail of a longer identifier.
    if (hit > text && is_word_char(hit[-1])) return;
    const char* p = hit + 6;
    if (*p == 0 || *p == '=') return;
    bool bracket = false;
    for (; *p; ++p) {
        char c = *p;
        // Reaching one of these before "=" means a parameter or a declaration without a value,
        // which stays as it is.
        if (c == ';' || c == ',' || c == '(' || c == ')' || c == '{') return;
        if (c == '[') bracket = true;
        if (c == '=') {
            // Five spaces replace the word, so the length and line numbers stay the same. "const
            // float w[3] = ..." loses its qualifier; "const float k = a[1];" keeps it, because "="
            // comes before the bracket.
            if (bracket) std::memset(hit, ' ', 5);
            return;
        }
    }
}

void rewrite_const_arrays(char* text)
{
    for (char* hit = std::strstr(text, "const "); hit; hit = std::strstr(hit + 1, "const "))
        rewrite_one_const(text, hit);
}

// Appends src to the header, cut so that the header stays within SHADER_HEADER_SIZE.
static void append_to_header(char* header, const char* src)
{
    size_t used = std::strlen(header);
    // The header is kept terminated within its size, so used is at most SHADER_HEADER_SIZE - 1 and
    // this cannot wrap below zero.
    size_t room = SHADER_HEADER_SIZE - 1 - used;
    size_t n = std::strlen(src);
    if (n > room) n = room;
    std::memcpy(header + used, src, n);
    header[used + n] = 0;
}

void assemble_shader(GLenum type, const char* text, const build_options& options, assembled_shader* out)
{
    out->copy = nullptr;
    out->header[0] = 0;
    // A text that does not begin with exactly this version line goes to the driver whole, and the
    // LOWQ and other defines are not applied to it.
    if (std::strncmp(text, VERSION_330, VERSION_330_LENGTH) != 0) {
        out->parts[0] = text;
        out->parts[1] = nullptr;
        out->count = 1;
        return;
    }
    // The rest begins with the newline that ended the version line, so the header needs none of
    // its own. With BAKE the parts are "#version 330 core\n#define BAKE 1" and "\n...", which
    // keeps #version first as GLSL requires.
    const char* rest = text + VERSION_330_LENGTH;
    if (target_version != 330) {
        size_t n = std::strlen(rest);
        out->copy = (char*)std::malloc(n + 1);
        // If the copy cannot be made, the text follows the new version line without the array
        // rewrite.
        if (out->copy) {
            std::memcpy(out->copy, rest, n + 1);
            rewrite_const_arrays(out->copy);
            rest = out->copy;
        }
        std::snprintf(out->header, sizeof out->header, "#version %d", target_version);
    } else {
        std::snprintf(out->header, sizeof out->header, "%s", VERSION_330);
    }
    if (type == GL_FRAGMENT_SHADER) {
        if (options.lowq) append_to_header(out->header, "\n#define LOWQ 1");
        if (options.defines) {
            append_to_header(out->header, "\n");
            append_to_header(out->header, options.defines);
        }
    }
    // Points into the record itself, so an assembled_shader must not be copied or moved before its
    // parts are used.
    out->parts[0] = out->header;
    out->parts[1] = rest;
    out->count = 2;
}

void free_assembled_shader(assembled_shader* shader)
{
    std::free(shader->copy);
    shader->copy = nullptr;
}

GLuint compile_shader(GLenum type, const char* text, const build_options& options)
{
    GLuint shader = gl.CreateShader(type);
    assembled_shader a;
    assemble_shader(type, text, options, &a);
    gl.ShaderSource(shader, a.count, a.parts, nullptr);
    // glShaderSource copies the strings, so the rewritten text can go before compiling.
    free_assembled_shader(&a);
    gl.CompileShader(shader);
    return shader;
}

// ---- building and finishing programs ----

typedef void(APIENTRY* program_parameter_fn)(GLuint program, GLenum pname, GLint value);
typedef void(APIENTRY* compiler_threads_fn)(GLuint count);

int build_program(const char* name, effect_uniforms* uniforms, program_build* build, const build_options& options)
{
    *build = program_build{name, uniforms, 0, 0, 0, false};
    const char* text = find_shader_source(name);
    if (!text) {
        shader_message("no shader %s\n", name);
        // With done set and program 0, build_completed answers 1 at once and finish_program
        // returns 1 without touching GL.
        build->done = true;
        return 1;
    }
    build->vertex_shader = compile_shader(GL_VERTEX_SHADER, shared_vertex_shader, options);
    build->fragment_shader = compile_shader(GL_FRAGMENT_SHADER, text, options);
    build->program = gl.CreateProgram();
    gl.AttachShader(build->program, build->vertex_shader);
    gl.AttachShader(build->program, build->fragment_shader);
    // The hint takes effect at the next link, so it has to come before glLinkProgram.
    if (options.keep_binary) {
        program_parameter_fn set_parameter = (program_parameter_fn)gl_lookup("glProgramParameteri");
        if (set_parameter) set_parameter(build->program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1);
    }
    gl.LinkProgram(build->program);
    return 0;
}

static bool shader_compiled(GLuint shader)
{
    GLint status = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    return status != 0;
}

static void report_shader_log(GLuint shader, const char* name)
{
    char log[SHADER_INFO_LOG_SIZE] = "";
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    shader_message("shader %s:\n%s\n", name, log);
}

int finish_program(program_build* build)
{
    build->done = true;
    if (build->program == 0) return 1;
    // Asking for the status waits for the compiler if it is still working; this is where a build
    // started earlier can block.
    if (!shader_compiled(build->vertex_shader)) {
        report_shader_log(build->vertex_shader, "vs");
        // Both logs are reported, so a broken fragment shader is not hidden behind a vertex shader
        // error.
        if (!shader_compiled(build->fragment_shader)) report_shader_log(build->fragment_shader, build->name);
        return 1;
    }
    if (!shader_compiled(build->fragment_shader)) {
        report_shader_log(build->fragment_shader, build->name);
        return 1;
    }
    GLint linked = 0;
    gl.GetProgramiv(build->program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[SHADER_INFO_LOG_SIZE] = "";
        gl.GetProgramInfoLog(build->program, sizeof log, nullptr, log);
        shader_message("link %s:\n%s\n", build->name, log);
        return 1;
    }
    // Attached shaders are only marked for deletion here and go away together with the program.
    gl.DeleteShader(build->vertex_shader);
    gl.DeleteShader(build->fragment_shader);
    if (build->uniforms) {
        effect_uniforms* u = build->uniforms;
        GLuint p = build->program;
        u->program = p;
        // A uniform the program does not use gets -1, which the glUniform calls silently ignore.
        u->R = gl.GetUniformLocation(p, "R");
        u->T = gl.GetUniformLocation(p, "T");
        u->F = gl.GetUniformLocation(p, "F");
        u->P = gl.GetUniformLocation(p, "P");
        u->M = gl.GetUniformLocation(p, "M");
        u->U = gl.GetUniformLocation(p, "U");
        u->D = gl.GetUniformLocation(p, "D");
    }
    return 0;
}

int has_lowq_variant(const char* program)
{
    const char* text = program ? find_shader_source(program) : nullptr;
    // A plain text search, so the word counts wherever it stands, even in a comment or an included
    // file.
    return text && std::strstr(text, "LOWQ") ? 1 : 0;
}

int gl_parallel_compile()
{
    bool khr = SDL_GL_ExtensionSupported("GL_KHR_parallel_shader_compile");
    bool arb = SDL_GL_ExtensionSupported("GL_ARB_parallel_shader_compile");
    // Only the function of a supported extension is called: some lookups give an address for any name.
    compiler_threads_fn threads = nullptr;
    if (khr) threads = (compiler_threads_fn)gl_lookup("glMaxShaderCompilerThreadsKHR");
    if (!threads && arb) threads = (compiler_threads_fn)gl_lookup("glMaxShaderCompilerThreadsARB");
    // The largest value asks for the driver's own maximum number of compiler threads.
    if (threads) threads(0xFFFFFFFFu);
    return khr || arb;
}

int build_completed(const program_build* build)
{
    if (build->done || build->program == 0) return 1;
    GLint complete = 0;
    // Needs one of the extensions gl_parallel_compile checks for; without them the query is an
    // error that leaves complete at 0, and the build would look unfinished until finish_program is
    // called.
    gl.GetProgramiv(build->program, GL_COMPLETION_STATUS_KHR, &complete);
    return complete != 0;
}
