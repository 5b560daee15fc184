// overlay_render: paints the overlay (words, labels, alerts, and optionally the on-screen display
// and the notice) of the embedded timeline, or of a timeline file, at any show time and writes it
// over a neutral grey background to a PNG. No window and no GPU are needed.
//
//   overlay_render [--timeline FILE] [--off EFFECTS] [--loading EFFECT] [--hud] [--notice EFFECT] [--late] [--raw]
//                  TIME OUT.png [TIME OUT.png ...]
//   overlay_render [--timeline FILE] [--off EFFECTS] [--loading EFFECT] --collisions FPS
//
// TIME is in seconds of show time, or a bar with the prefix "@" (@27.5). --raw writes the overlay
// canvas itself (transparent where nothing is drawn) instead of compositing it over grey.
// --off switches effects off (a comma-separated list of keys, or "all") and --loading makes one still
// compile in the background: their segments get the notice, placed as the show places it. --notice puts
// the notice of EFFECT (--late: still loading) on every picture instead.
// --collisions steps through the whole show at FPS frames a second and lists every moment where two
// pieces of the overlay cover the same place (status 1 when there is one), writing no pictures.
#include "compose/hud.h"
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/png.h"
#include "effects/effect_table.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include "../tool_args.h"
#include "collisions.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const unsigned char BACKGROUND = 92;   // neutral grey

static int usage()
{
    std::fprintf(stderr, "usage: overlay_render [--timeline FILE] [--off EFFECTS] [--loading EFFECT] [--hud] "
                         "[--notice EFFECT] [--late] [--raw] TIME OUT.png [TIME OUT.png ...]\n"
                         "       overlay_render [--timeline FILE] [--off EFFECTS] [--loading EFFECT] --collisions FPS\n"
                         "  TIME: seconds of show time, or @bar; EFFECTS: all, or keys separated by commas\n");
    return 2;
}

// Switches off every effect of the list ("all", or keys separated by commas); 1 at an unknown key.
static int switch_off_listed(const char* list)
{
    if (std::strcmp(list, "all") == 0) {
        for (int e = 0; e < effect_count(); e++) switch_off(e);
        return 0;
    }
    char key[32];
    for (const char* p = list; *p;) {
        size_t n = std::strcspn(p, ",");
        std::snprintf(key, sizeof key, "%.*s", (int)(n < sizeof key - 1 ? n : sizeof key - 1), p);
        int e = find_effect(key);
        if (e < 0) {
            std::fprintf(stderr, "overlay_render: unknown effect '%s'\n", key);
            return 1;
        }
        switch_off(e);
        p += n;
        if (*p == ',') p++;
    }
    return 0;
}

static int read_file(const char* path, std::vector<char>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    out->push_back(0);
    return 0;
}

// Premultiplied "over" onto the grey background, as the post pass composites the overlay.
static void composite_over_grey(const canvas* overlay, canvas* out)
{
    size_t n = size_t(overlay->w) * size_t(overlay->h);
    for (size_t i = 0; i < n; i++) {
        const unsigned char* o = overlay->px + i * 4;
        unsigned char* d = out->px + i * 4;
        float a = o[3] / 255.0f;
        for (int ch = 0; ch < 3; ch++) {
            float v = BACKGROUND * (1.0f - a) + o[ch];
            d[ch] = (unsigned char)(v > 255.0f ? 255 : int(v + 0.5f));
        }
        d[3] = 255;
    }
}

int main(int argc, char** argv)
{
    const char* timeline_path = nullptr;
    int hud = 0, late = 0, raw = 0;
    const char* notice = nullptr;
    const char* off = nullptr;
    const char* loading = nullptr;
    double sweep_fps = 0.0;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++) {
        if (std::strcmp(argv[i], "--timeline") == 0 && i + 1 < argc) timeline_path = argv[++i];
        else if (std::strcmp(argv[i], "--hud") == 0) hud = 1;
        else if (std::strcmp(argv[i], "--notice") == 0 && i + 1 < argc) notice = argv[++i];
        else if (std::strcmp(argv[i], "--late") == 0) late = 1;
        else if (std::strcmp(argv[i], "--off") == 0 && i + 1 < argc) off = argv[++i];
        else if (std::strcmp(argv[i], "--loading") == 0 && i + 1 < argc) loading = argv[++i];
        else if (std::strcmp(argv[i], "--raw") == 0) raw = 1;
        else if (std::strcmp(argv[i], "--collisions") == 0 && i + 1 < argc) {
            if (!tool_number(argv[++i], &sweep_fps) || sweep_fps < 1.0 || sweep_fps > 240.0) {
                usage();
                return tool_bad_argument("overlay_render", "not a frame rate from 1 to 240", argv[i]);
            }
        } else return usage();
    }
    if (sweep_fps > 0.0 ? i != argc : (i >= argc || (argc - i) % 2 != 0)) return usage();
    // Every pair is checked before anything is drawn: a time that is not a number, or an output that is
    // not a PNG name, usually means the pairs are out of step.
    std::vector<double> times;
    for (int k = i; k + 1 < argc; k += 2) {
        double t = 0.0;
        bool bar = argv[k][0] == '@';
        if (!tool_number(argv[k] + (bar ? 1 : 0), &t)) {
            usage();
            return tool_bad_argument("overlay_render", "not a time in seconds or an @bar", argv[k]);
        }
        if (!tool_png_name(argv[k + 1])) {
            usage();
            return tool_bad_argument("overlay_render", "not a .png file name", argv[k + 1]);
        }
        if (bar) t = t * SECONDS_PER_BAR + FIRST_BEAT;
        times.push_back(t < 0.0 ? 0.0 : t);
    }

    if (fonts_init() != 0) {
        std::fprintf(stderr, "overlay_render: font init failed\n");
        return 1;
    }
    if (timeline_path) {
        std::vector<char> text;
        if (read_file(timeline_path, &text) != 0) {
            std::fprintf(stderr, "overlay_render: cannot open %s\n", timeline_path);
            return 1;
        }
        if (apply_timeline_text(text.data()) != 0) return 1;
    } else {
        size_t size = 0;
        const char* text = (const char*)find_embedded("timeline.txt", &size);
        if (!text || apply_timeline_text(text) != 0) {
            std::fprintf(stderr, "overlay_render: the embedded timeline does not load\n");
            return 1;
        }
    }
    if (off && switch_off_listed(off) != 0) return 1;
    if (loading) {
        int e = find_effect(loading);
        if (e < 0) {
            std::fprintf(stderr, "overlay_render: unknown effect '%s'\n", loading);
            return 1;
        }
        set_late_effect(e);
    }
    if (sweep_fps > 0.0) {
        int found = sweep_collisions(sweep_fps);
        return found < 0 ? 1 : found > 0 ? 1 : 0;
    }
    int forced_notice = notice ? find_effect(notice) : -1;
    if (notice && forced_notice < 0) {
        std::fprintf(stderr, "overlay_render: unknown effect '%s'\n", notice);
        return 1;
    }

    canvas* overlay = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
    canvas* out = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
    if (!overlay || !out) return 1;
    int failures = 0;
    notice_place place = {-1, -1};
    for (size_t pair = 0; i + 1 < argc; i += 2, pair++) {
        double t = times[pair];
        music_clock clock = music_clock_at(t);
        segment_pick pick = segment_at_stutter(t);
        const segment* s = pick.base;
        invalidate_overlay();
        draw_overlay(overlay, *s, t, clock);
        if (hud) {
            hud_values v = {};
            v.show_time = t;
            v.section_name = clock.section ? clock.section->name : "";
            v.base = s;
            v.shown = pick.show;
            v.fps = 60.0f;
            v.gpu_ms = 0.0f;
            v.budget_ms = 16.7f;
            v.fixed_scale = 1.0f;
            v.current_effect = s->is_scene ? -1 : find_effect(s->effect);
            v.timeline_error = timeline_error;
            draw_hud(overlay, v);
        }
        int shown = forced_notice >= 0 ? forced_notice : notice_effect(*s);
        if (shown >= 0) {
            int shown_late = forced_notice >= 0 ? late : is_late(shown) ? 1 : 0;
            draw_notice(overlay, shown, shown_late, follow_notice(overlay, s->index, &place));
        }
        const canvas* picture = overlay;
        if (!raw) {
            composite_over_grey(overlay, out);
            picture = out;
        }
        if (canvas_write_png(picture, argv[i + 1]) != 0) {
            std::fprintf(stderr, "overlay_render: cannot write %s\n", argv[i + 1]);
            failures++;
            continue;
        }
        std::printf("%s: t=%.3f s, segment %d (%s), key \"%s\"\n", argv[i + 1], t, s->index, s->effect,
                    current_overlay_key());
    }
    canvas_free(overlay);
    canvas_free(out);
    return failures ? 1 : 0;
}
