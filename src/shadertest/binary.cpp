// What a linked program's binary says about the compiled code: its printable text, counted and kept.
#include "diagnostics/log.h"
#include "gpu/gl.h"
#include "shadertest/shadertest.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The driver in driver.cpp empties this file once before the tests start, and its copy of the name
// has to stay the same as this one.
static const char BINARY_FILE[] = "grim-opal-nvasm.txt";
// Matching is by exact bytes, so case counts. A line with several of these words is still quoted
// once.
static const char* const QUOTED_WORDS[] = {"instructions", "R-regs", "TEMP lmem"};

typedef void(APIENTRY* get_program_binary_fn)(GLuint program, GLsizei size, GLsizei* length, GLenum* format,
                                              void* binary);

static bool is_text_byte(unsigned char c)
{
    return (c >= 0x20 && c <= 0x7e) || c == '\t' || c == '\n' || c == '\r';
}

// Makes one pass over the data, copying runs that are long enough and dropping the rest. For 24
// text bytes, a zero and 24 more text bytes, size is 49 and the output is 50 bytes plus the
// terminator, within the 53 allocated. The result holds no zero byte before its end, because zero
// is not a text byte, so string functions see all of it.
char* extract_binary_text(const unsigned char* data, size_t size, size_t* length)
{
    // Every kept run gains one line feed and is at least BINARY_RUN_MIN bytes long.
    char* out = (char*)std::malloc(size + size / BINARY_RUN_MIN + 2);
    if (!out) return nullptr;
    size_t used = 0;
    size_t i = 0;
    while (i < size) {
        size_t start = i;
        while (i < size && is_text_byte(data[i])) i++;
        if (i - start >= BINARY_RUN_MIN) {
            std::memcpy(out + used, data + start, i - start);
            used += i - start;
            out[used++] = '\n';
        }
        // An empty run means data[i] is not text. Without this step the outer loop would stay on
        // that byte forever.
        if (i == start) i++;
    }
    out[used] = 0;
    if (length) *length = used;
    return out;
}

// Counts matches that do not overlap, since the search resumes after the whole word. The word must
// not be empty, or the search would never advance.
static int occurrences(const char* text, const char* word)
{
    int n = 0;
    size_t len = std::strlen(word);
    for (const char* p = std::strstr(text, word); p; p = std::strstr(p + len, word)) n++;
    return n;
}

binary_text_facts binary_facts(const char* text)
{
    binary_text_facts f;
    f.lines = 0;
    // Counts the line feed added after each run as well as those that were inside the runs.
    for (const char* p = text; *p; p++) f.lines += *p == '\n';
    f.lmem = occurrences(text, "lmem");
    f.nv_assembly = std::strstr(text, "!!NV") != nullptr;
    return f;
}

// Works on a length because the line is a slice of a larger text with no zero at its end. A word
// longer than the line makes the loop condition false at once.
static bool line_has(const char* line, size_t len, const char* word)
{
    size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= len; i++)
        if (std::memcmp(line + i, word, n) == 0) return true;
    return false;
}

// Logs up to eight lines of the text that name instruction counts, registers or local memory.
static void quote_lines(const char* text)
{
    int quoted = 0;
    for (const char* line = text; *line && quoted < BINARY_LINES_QUOTED;) {
        const char* end = std::strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : std::strlen(line);
        bool wanted = false;
        for (const char* w : QUOTED_WORDS) wanted = wanted || line_has(line, len, w);
        if (wanted) {
            // The precision does two jobs: it stops the output at the end of the slice and cuts a
            // long line to 199 bytes.
            log_line("      %.*s\n", (int)(len < (size_t)BINARY_LINE_CUT ? len : (size_t)BINARY_LINE_CUT), line);
            quoted++;
        }
        if (!end) break;
        line = end + 1;
    }
}

// The driver's glGetProgramBinary, or null where program binaries are not offered.
static get_program_binary_fn binary_function()
{
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // The call is core from OpenGL 4.1, so a 3.3 context passes only through the extension. The
    // lookup can still give null, which the caller tests.
    bool offered = major > 4 || (major == 4 && minor >= 1) || SDL_GL_ExtensionSupported("GL_ARB_get_program_binary");
    return offered ? (get_program_binary_fn)gl_lookup("glGetProgramBinary") : nullptr;
}

void inspect_program_binary(unsigned program, const char* label1, const char* label2)
{
    get_program_binary_fn get_binary = binary_function();
    // Stays 0 when there is no entry point, so both cases end in the same log line.
    GLint size = 0;
    if (get_binary) gl.GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &size);
    if (!get_binary || size <= 0) {
        log_line("    binary: the driver gives none\n");
        return;
    }
    unsigned char* data = (unsigned char*)std::malloc((size_t)size);
    if (!data) {
        log_line("    binary: the driver gives none\n");
        return;
    }
    GLsizei got = 0;
    GLenum format = 0;
    get_binary(program, size, &got, &format, data);
    size_t text_length = 0;
    // Uses the length the driver wrote, not the one it announced. Zero or less gives an empty
    // text, which is still reported.
    char* text = extract_binary_text(data, got > 0 ? (size_t)got : 0, &text_length);
    std::free(data);
    if (!text) return;

    binary_text_facts f = binary_facts(text);
    log_line("    binary %d bytes (format 0x%x), %s, %d lines of text, lmem named %d times\n", (int)got, format,
             f.nv_assembly ? "NVIDIA assembly in it" : "no NVIDIA assembly", f.lines, f.lmem);
    quote_lines(text);
    // Opened for appending, so the texts of successive test copies collect in one file.
    FILE* out = open_beside_log(BINARY_FILE, "ab");
    if (out) {
        std::fprintf(out, "\n==== %s %s: %d bytes, format 0x%x ====\n", label1, label2, (int)got, format);
        std::fwrite(text, 1, text_length, out);
        std::fclose(out);
    }
    std::free(text);
}
