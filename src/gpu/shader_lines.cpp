// Compiler messages at the lines the author wrote: a driver's location parsed out of its info log and
// taken back through the #line numbering of the assembled source to a file and a line.
#include "gpu/shader.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// The word must be given in capitals, since only the text is upper-cased: "Error:" and "error:"
// both match "ERROR:". A text shorter than the word fails at its terminating zero, so nothing past
// it is read.
static bool starts_with_word(const char* p, const char* word)
{
    size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i)
        if (std::toupper((unsigned char)p[i]) != word[i]) return false;
    return true;
}

// Reads the digits at *p into *value; false when there are none.
static bool read_number(const char** p, int* value)
{
    const char* q = *p;
    if (!std::isdigit((unsigned char)*q)) return false;
    long v = 0;
    // Digits beyond the ninth significant one are consumed but not added, so the value stays at
    // most 999999999 and fits an int.
    for (; std::isdigit((unsigned char)*q); ++q)
        if (v < 100000000) v = v * 10 + (*q - '0');
    *value = (int)v;
    *p = q;
    return true;
}

static const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

bool parse_log_location(const char* text, int* line, char* message, size_t size)
{
    const char* p = skip_blanks(text);
    const char* severity = "";
    if (starts_with_word(p, "ERROR:")) {
        severity = "error: ";
        p = skip_blanks(p + 6);
    } else if (starts_with_word(p, "WARNING:")) {
        severity = "warning: ";
        p = skip_blanks(p + 8);
    }
    int string_number = 0, number = 0, column = 0;
    if (!read_number(&p, &string_number)) return false;
    if (*p == ':') {  // "0:42", then "(7)" with a column
        ++p;
        if (!read_number(&p, &number)) return false;
        if (*p == '(') {
            ++p;
            if (!read_number(&p, &column) || *p != ')') return false;
            ++p;
        }
    } else if (*p == '(') {  // "0(42)"
        ++p;
        if (!read_number(&p, &number) || *p != ')') return false;
        ++p;
    } else {
        return false;
    }
    p = skip_blanks(p);
    if (*p != ':') return false;
    p = skip_blanks(p + 1);
    *line = number;
    std::snprintf(message, size, "%s%s", severity, p);
    return true;
}

// Undoes the block numbering: once the driver's offset is subtracted, the quotient by
// SHADER_LINE_BLOCK picks the file and the remainder is the line in it. A remainder of 0 names no
// line and is refused, as is a block past the last file.
bool source_line_of(const shader_source* s, int compiler_line, int offset, const char** file, int* line)
{
    int n = compiler_line - offset;
    if (!s || n <= 0) return false;
    int k = n / SHADER_LINE_BLOCK, l = n % SHADER_LINE_BLOCK;
    if (k >= s->file_count || l <= 0) return false;
    *file = s->files[k];
    *line = l;
    return true;
}

// The driver's numbering after "#line 1000": the line that follows is numbered 1000 (GLSL 3.30 and
// later) or 1001 (the older wording, which some drivers keep for older versions).
static int measure_line_offset()
{
    char text[160];
    std::snprintf(text, sizeof text, "#version %d%s\n#line 1000\nvoid main() { line_probe_undeclared = 1; }\n",
                  glsl_version(), glsl_version() == 330 ? " core" : "");
    GLuint shader = gl.CreateShader(GL_FRAGMENT_SHADER);
    const char* parts[1] = {text};
    gl.ShaderSource(shader, 1, parts, nullptr);
    gl.CompileShader(shader);
    // Starts empty so that a driver that writes no log leaves the offset at 0.
    char log[1024] = "";
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    gl.DeleteShader(shader);
    int offset = 0;
    for (const char* p = log; *p;) {
        const char* end = std::strchr(p, '\n');
        std::string one(p, end ? (size_t)(end - p) : std::strlen(p));
        int line = 0;
        char rest[8];
        if (parse_log_location(one.c_str(), &line, rest, sizeof rest)) {
            if (line >= 999 && line <= 1001) offset = line - 1000;
            break;
        }
        if (!end) break;
        p = end + 1;
    }
    return offset;
}

// Measures by compiling a probe shader, so a GL context must be current. The result is kept until
// glsl_version() changes; the initial 0 forces the first measurement.
int driver_line_offset()
{
    static int measured_version = 0, offset = 0;
    if (measured_version != glsl_version()) {
        offset = measure_line_offset();
        measured_version = glsl_version();
    }
    return offset;
}

// Appends text to out (size bytes), cut there.
static void append(char* out, size_t size, size_t* used, const char* text, size_t n)
{
    if (*used + 1 >= size) return;
    // One byte is kept for the zero: with size 10 and 7 used, only 2 more bytes fit. The check
    // above keeps this subtraction from wrapping.
    if (n > size - 1 - *used) n = size - 1 - *used;
    std::memcpy(out + *used, text, n);
    *used += n;
    out[*used] = 0;
}

// Lines without a usable location are copied unchanged. The log and out must be separate buffers,
// because out is emptied before the log is read.
void map_shader_log(const char* log, const shader_source* s, int offset, char* out, size_t size)
{
    if (size == 0) return;
    out[0] = 0;
    size_t used = 0;
    for (const char* p = log; *p;) {
        const char* end = std::strchr(p, '\n');
        std::string one(p, end ? (size_t)(end - p) : std::strlen(p));
        int compiler_line = 0, line = 0;
        const char* file = nullptr;
        char message[SHADER_INFO_LOG_SIZE];
        if (parse_log_location(one.c_str(), &compiler_line, message, sizeof message) &&
            source_line_of(s, compiler_line, offset, &file, &line)) {
            char located[SHADER_FILE_NAME_SIZE + 16];
            std::snprintf(located, sizeof located, "%s:%d: ", file, line);
            append(out, size, &used, located, std::strlen(located));
            append(out, size, &used, message, std::strlen(message));
        } else {
            append(out, size, &used, one.c_str(), one.size());
        }
        if (!end) break;
        append(out, size, &used, "\n", 1);
        p = end + 1;
    }
}
