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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

struct settings {
    double every = 5.0, from = 0.0, to = -1.0;
    int width = 160, height = 90, columns = 8;
    std::string exe = GRIM_EXE_PATH;
    std::string out;
};

const int LABEL_HEIGHT = 14;

int usage()
{
    std::fprintf(stderr, "usage: contact_sheet [--every S] [--size WxH] [--columns N] [--from T] [--to T] [--exe PATH] out.png\n");
    return 2;
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool parse(int argc, char** argv, settings* s)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--every" && has_value) s->every = std::atof(argv[++i]);
        else if (a == "--from" && has_value) s->from = std::atof(argv[++i]);
        else if (a == "--to" && has_value) s->to = std::atof(argv[++i]);
        else if (a == "--columns" && has_value) s->columns = std::atoi(argv[++i]);
        else if (a == "--exe" && has_value) s->exe = argv[++i];
        else if (a == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &s->width, &s->height) != 2) return false;
        } else if (a[0] != '-' && s->out.empty()) s->out = a;
        else return false;
    }
    return !s->out.empty() && s->every > 0.0 && s->columns > 0 && s->width > 0 && s->height > 0;
}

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
        std::snprintf(v, sizeof v, "%s%.2f", list.empty() ? "" : ",", t);
        list += v;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    std::string command = quoted(s.exe) + " --capture " + list + " --out " + quoted(dir) + " --size " + size + " 2>/dev/null";
    std::vector<frame> frames;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return frames;
    char line[2048];
    size_t k = 0;
    while (std::fgets(line, sizeof line, p) && k < times.size()) {
        char file[1500], key[64];
        double ms = 0;
        if (std::sscanf(line, "%1499s  %63s  %lf", file, key, &ms) != 3) continue;
        frames.push_back({times[k++], file, key});
    }
    pclose(p);
    return frames;
}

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
    if (!parse(argc, argv, &s)) return usage();
    if (apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr)) != 0 || fonts_init() != 0) {
        std::fprintf(stderr, "contact_sheet: the built-in show did not load\n");
        return 1;
    }
    double end = s.to > 0.0 ? s.to : live_timeline.end_seconds - 0.05;
    std::vector<double> times;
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
    int rows = ((int)frames.size() + s.columns - 1) / s.columns;
    int tile_h = s.height + LABEL_HEIGHT;
    canvas* sheet = canvas_create(s.columns * s.width, rows * tile_h);
    canvas_fill(sheet, rgba{0.06f, 0.05f, 0.09f, 1.0f}, BLEND_NORMAL);
    for (size_t i = 0; i < frames.size(); i++) {
        int x0 = (int)(i % s.columns) * s.width, y0 = (int)(i / s.columns) * tile_h;
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(frames[i].file.c_str(), &w, &h, &n, 4);
        if (px) paste(sheet, px, w, h, x0, y0);
        stbi_image_free(px);
        char label[96];
        std::snprintf(label, sizeof label, "%.1f s  #%d %s", frames[i].t, segment_at_stutter(frames[i].t).show->index,
                      frames[i].key.c_str());
        draw_text(sheet, FONT_MONO, 10, label, (float)x0 + 3, (float)(y0 + s.height) + 7, HALIGN_LEFT, VALIGN_MIDDLE,
                  rgba{0.97f, 0.94f, 0.9f, 1.0f}, BLEND_NORMAL);
    }
    int rc = canvas_write_png(sheet, s.out.c_str());
    canvas_free(sheet);
    if (rc != 0) {
        std::fprintf(stderr, "contact_sheet: cannot write %s\n", s.out.c_str());
        return 1;
    }
    std::printf("%s: %zu frames\n", s.out.c_str(), frames.size());
    return 0;
}
