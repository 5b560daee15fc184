// contact_sheet: the whole show on one page. Runs the program's capture mode every S seconds at a small
// size and tiles the frames, each labelled with its time and segment, into one PNG.
//
//     contact_sheet [--every S] [--size WxH] [--columns N] [--from T] [--to T] [--exe PATH] out.png
//
// The frames stay in out.png.frames/ beside the sheet.
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/png.h"
#include "platform/platform.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include "../tool_args.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// Works out a list of times, has the show's program capture a frame at each of them, and tiles the
// pictures with labels into one PNG. parse fills the settings, and main then loads the built-in
// timeline and the fonts, which the default end time and the labels depend on. capture runs the
// program through a shell and matches its report lines to the times by order. main goes on from
// the frames that were reported, not from the times it asked for, so the sheet shrinks if some are
// missing.
struct settings {
    // A negative end stands for "not given". parse accepts only values above zero for it, so main
    // can tell the two apart by the sign.
    double every = 5.0, from = 0.0, to = -1.0;
    int width = 160, height = 90, columns = 8;
    std::string exe = GRIM_EXE_PATH;
    std::string out;
};

const int LABEL_HEIGHT = 14;

// Returns the exit status for a usage error, so that parse can report and leave in one statement.
int usage()
{
    std::fprintf(stderr, "usage: contact_sheet [--every S] [--size WxH] [--columns N] [--from T] [--to T] [--exe PATH] out.png\n");
    return 2;
}

// Makes s a single shell word. Nothing can be escaped inside single quotes, so a quote in s closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A whole number from lo to hi, all of s.
bool whole_number(const char* s, int lo, int hi, int* out)
{
    double v = 0.0;
    // The range is checked on the double, before the cast, because casting a value that does not
    // fit an int is undefined. On refusal *out keeps its old value.
    if (!tool_number(s, &v) || v != std::floor(v) || v < lo || v > hi) return false;
    *out = (int)v;
    return true;
}

// "WxH" with both sides from 16 to 1920.
bool frame_size(const char* s, int* w, int* h)
{
    std::string a = s;
    size_t x = a.find('x');
    // Cuts at the first x, so 160x90 gives "160" and "90". The width may already be stored when
    // the height is refused, which does no harm as parse then gives up.
    return x != std::string::npos && whole_number(a.substr(0, x).c_str(), 16, 1920, w) &&
           whole_number(a.substr(x + 1).c_str(), 16, 1920, h);
}

// Reads the command line into *s. 0: go on; 2: a usage or value error, already reported.
int parse(int argc, char** argv, settings* s)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        bool has_value = i + 1 < argc;
        bool ok = true;
        // The next argument is taken as the value even if it starts with a dash, so "--from -1" is
        // reported as a bad value. An option at the very end has no value and falls through to the
        // usage line.
        if (a[0] == '-' && std::strcmp(a, "--exe") != 0 && has_value) {
            const char* v = argv[i + 1];
            // tool_number stores the value first and the range test then reads it back, so the
            // order matters. At least 0.05 between times keeps neighbours distinct once capture
            // writes them with two decimals.
            if (std::strcmp(a, "--every") == 0) ok = tool_number(v, &s->every) && s->every >= 0.05 && s->every <= 600.0;
            else if (std::strcmp(a, "--from") == 0) ok = tool_number(v, &s->from) && s->from >= 0.0 && s->from <= 3600.0;
            else if (std::strcmp(a, "--to") == 0) ok = tool_number(v, &s->to) && s->to > 0.0 && s->to <= 3600.0;
            else if (std::strcmp(a, "--columns") == 0) ok = whole_number(v, 1, 64, &s->columns);
            else if (std::strcmp(a, "--size") == 0) ok = frame_size(v, &s->width, &s->height);
            else return usage();
            if (!ok) {
                usage();
                std::fprintf(stderr, "contact_sheet: bad value for %s: '%s'\n", a, v);
                return 2;
            }
            i++;
        } else if (std::strcmp(a, "--exe") == 0 && has_value) {
            s->exe = argv[++i];
        } else if (a[0] != '-' && s->out.empty()) {
            // Reached only while no output name is set; a second plain argument gets the usage
            // line.
            if (!tool_png_name(a)) {
                usage();
                return tool_bad_argument("contact_sheet", "not a .png file name", a);
            }
            s->out = a;
        } else {
            return usage();
        }
    }
    return s->out.empty() ? usage() : 0;
}

// t is the time that was asked for; file and key are read from the program's report.
struct frame {
    double t;
    std::string file, key;
};

// Runs the capture and collects the frames it reports.
std::vector<frame> capture(const settings& s, const std::vector<double>& times, const std::string& dir)
{
    std::string list;
    for (double t : times) {
        char v[32];
        // Builds a comma-separated list: 0, 5 and 10 become 0.00,5.00,10.00. The empty list is
        // what marks the first entry, which gets no comma.
        std::snprintf(v, sizeof v, "%s%.2f", list.empty() ? "" : ",", t);
        list += v;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    // The two paths are quoted for the shell; the list and the size are made of digits and plain
    // punctuation and need no quotes. Standard error is dropped, so a failing run shows only as
    // missing frames.
    std::string command = quoted(s.exe) + " --capture " + list + " --out " + quoted(dir) + " --size " + size + " 2>/dev/null";
    std::vector<frame> frames;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return frames;
    char line[2048];
    size_t k = 0;
    while (std::fgets(line, sizeof line, p) && k < times.size()) {
        char file[1500], key[64];
        double ms = 0;
        // Each width is one less than its buffer, leaving room for the terminating zero. Lines
        // without all three fields are skipped and do not use up a time.
        if (std::sscanf(line, "%1499s  %63s  %lf", file, key, &ms) != 3) continue;
        // The n-th matching line gets the n-th time, so this relies on the program reporting its
        // frames in the order they were asked for.
        frames.push_back({times[k++], file, key});
    }
    // Waits for the program to end, so main opens the frame files only after that.
    pclose(p);
    return frames;
}

// Copies pixels of four bytes over what is there, without blending. It clips at the right and
// bottom edges of the sheet, not of the tile, and x0 and y0 must not be negative.
void paste(canvas* sheet, const unsigned char* px, int w, int h, int x0, int y0)
{
    for (int y = 0; y < h && y0 + y < sheet->h; y++)
        for (int x = 0; x < w && x0 + x < sheet->w; x++)
            std::memcpy(sheet->px + ((size_t)(y0 + y) * sheet->w + x0 + x) * 4, px + ((size_t)y * w + x) * 4, 4);
}

}  // namespace

int main(int argc, char** argv)
{
    settings s;
    if (parse(argc, argv, &s) != 0) return 2;
    if (apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr)) != 0 || fonts_init() != 0) {
        std::fprintf(stderr, "contact_sheet: the built-in show did not load\n");
        return 1;
    }
    // Without --to the last time stays just short of the end, so that it still falls inside the
    // show.
    double end = s.to > 0.0 ? s.to : live_timeline.end_seconds - 0.05;
    std::vector<double> times;
    // Both ends count: from 0 to 10 in steps of 5 gives three times. The cap of 500 bounds the
    // command line and the sheet.
    for (double t = s.from; t <= end && times.size() < 500; t += s.every) times.push_back(t);
    std::string dir = s.out + ".frames";
    if (platform_make_dirs(dir.c_str()) != 0) {
        std::fprintf(stderr, "contact_sheet: cannot make %s\n", dir.c_str());
        return 1;
    }
    std::vector<frame> frames = capture(s, times, dir);
    if (frames.empty()) {
        std::fprintf(stderr, "contact_sheet: %s captured nothing\n", s.exe.c_str());
        return 1;
    }
    // Divides rounding up: 37 frames in 8 columns give 44 / 8 = 5 rows, the last one partly
    // filled.
    int rows = ((int)frames.size() + s.columns - 1) / s.columns;
    int tile_h = s.height + LABEL_HEIGHT;
    canvas* sheet = canvas_create(s.columns * s.width, rows * tile_h);
    canvas_fill(sheet, rgba{0.06f, 0.05f, 0.09f, 1.0f}, BLEND_NORMAL);
    for (size_t i = 0; i < frames.size(); i++) {
        // With 8 columns of the default size, frame 10 lands in column 2 of row 1, at x 320 and y
        // 104.
        int x0 = (int)(i % s.columns) * s.width, y0 = (int)(i / s.columns) * tile_h;
        int w = 0, h = 0, n = 0;
        // The last argument asks for four channels whatever the file holds, which is the layout
        // paste copies.
        unsigned char* px = stbi_load(frames[i].file.c_str(), &w, &h, &n, 4);
        // A picture that does not load leaves its tile in the background colour, but the label is
        // still drawn, so the gap can be identified.
        if (px) paste(sheet, px, w, h, x0, y0);
        stbi_image_free(px);
        char label[96];
        std::snprintf(label, sizeof label, "%.1f s  #%d %s", frames[i].t, segment_at_stutter(frames[i].t).show->index,
                      frames[i].key.c_str());
        draw_text(sheet, FONT_MONO, 10, label, (float)x0 + 3, (float)(y0 + s.height) + 7, HALIGN_LEFT, VALIGN_MIDDLE,
                  rgba{0.97f, 0.94f, 0.9f, 1.0f}, BLEND_NORMAL);
    }
    int rc = canvas_write_png(sheet, s.out.c_str());
    // Freed before the result is looked at, so both ways out release it.
    canvas_free(sheet);
    if (rc != 0) {
        std::fprintf(stderr, "contact_sheet: cannot write %s\n", s.out.c_str());
        return 1;
    }
    std::printf("%s: %zu frames\n", s.out.c_str(), frames.size());
    return 0;
}
