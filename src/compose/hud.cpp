// The on-screen display and the notice.
#include "compose/hud.h"
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_table.h"
#include "timeline/timeline.h"
#include <cmath>
#include <cstdio>

static const rgba HUD_BOX = {0.1098f, 0.0941f, 0.1882f, 0.8f};
static const rgba NOTICE_BOX = {0.1098f, 0.0941f, 0.1882f, 0.85f};

void hud_lines(const hud_values& v, char* line1, char* line2, char* line3)
{
    double t = v.show_time;
    long n = long(std::floor((t - FIRST_BEAT) / SECONDS_PER_BEAT + 0.000001));
    long bar = n >= 0 ? n / 4 : -((-n + 3) / 4);
    long beat = (n & 3) + 1;
    std::snprintf(line1, 128, "%7.2fs  bar %ld.%ld  %s%s", t, bar, beat, v.section_name ? v.section_name : "",
                  v.paused ? "  [PAUSE]" : "");

    const segment* s = v.base;
    const segment* shown = v.shown ? v.shown : v.base;
    if (s && shown) {
        double local = (t - shown->start) * double(shown->speed) + double(shown->t0);
        std::snprintf(line2, 128, "#%d %s%s  T=%.1f", s->index, shown->effect, shown != s ? " (stutter)" : "", local);
    } else {
        line2[0] = 0;
    }

    float res = v.fixed_scale;
    int lowq = 0;
    if (v.current_effect >= 0) {
        res *= effect_scale(v.current_effect);
        lowq = is_lowq(v.current_effect);
    }
    std::snprintf(line3, 160, "%.0f fps  gpu %.1f/%.0f ms  res %.2f%s", double(v.fps), double(v.gpu_ms),
                  double(v.budget_ms), double(res), lowq ? " lowq" : "");
}

void draw_hud(canvas* c, const hud_values& v)
{
    char line1[128], line2[128], line3[160];
    hud_lines(v, line1, line2, line3);
    int has_error = v.timeline_error && v.timeline_error[0];
    fill_rect(c, 10.0f, 10.0f, 470.0f, has_error ? 100.0f : 76.0f, HUD_BOX, BLEND_NORMAL);
    rgba paper = hex_colour("#f7f0e6", 1.0f);
    draw_text(c, FONT_MONO, 15.0f, line1, 20.0f, 32.0f, -1, 0, paper, BLEND_NORMAL);
    draw_text(c, FONT_MONO, 15.0f, line2, 20.0f, 52.0f, -1, 0, paper, BLEND_NORMAL);
    draw_text(c, FONT_MONO, 15.0f, line3, 20.0f, 72.0f, -1, 0, paper, BLEND_NORMAL);
    if (has_error)
        draw_text(c, FONT_MONO_BOLD, 14.0f, v.timeline_error, 20.0f, 94.0f, -1, 0, hex_colour("#ffafcc", 1.0f), BLEND_NORMAL);
}

void notice_title(int effect, int late, char* title)
{
    const char* name = effect >= 0 && effect < EFFECT_COUNT ? effect_title(effect) : "";
    std::snprintf(title, 96, "SCENE %s: %s", late ? "STILL LOADING" : "SKIPPED", name);
}

void draw_notice(canvas* c, int effect, int late)
{
    char title[96];
    notice_title(effect, late, title);
    fill_rect(c, 10.0f, 654.0f, 560.0f, 56.0f, NOTICE_BOX, BLEND_NORMAL);
    draw_text(c, FONT_MONO_BOLD, 17.0f, title, 22.0f, 678.0f, -1, 0, hex_colour("#ffafcc", 1.0f), BLEND_NORMAL);
    const char* reason = late ? "the graphics driver is still compiling it (first start only)"
                              : "the graphics driver hung on it in an earlier run";
    draw_text(c, FONT_MONO, 14.0f, reason, 22.0f, 700.0f, -1, 0, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
}

void draw_shader_notice(canvas* c, const char* program, const char* message)
{
    char title[128];
    std::snprintf(title, sizeof title, "SHADER NOT BUILT: %s (the last good version draws on)", program);
    fill_rect(c, 10.0f, 590.0f, 1260.0f, 56.0f, NOTICE_BOX, BLEND_NORMAL);
    draw_text(c, FONT_MONO_BOLD, 17.0f, title, 22.0f, 614.0f, -1, 0, hex_colour("#ffafcc", 1.0f), BLEND_NORMAL);
    draw_text(c, FONT_MONO, 14.0f, message, 22.0f, 636.0f, -1, 0, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
}
