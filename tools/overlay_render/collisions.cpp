// The layout sweep: every piece of the overlay that is up at a frame (the label, each active word, and the
// notice over an effect that is switched off or still loading) is painted alone, reduced to the 8x8-pixel
// cells it covers, and compared with the others. A cell counts when a pixel in it is more opaque than the
// piece's faintest pixel by a margin, so the alert's full-screen tint is no piece of layout while its band
// and stripes are. Touching cells count as a collision, which keeps a margin of a few pixels between
// pieces. The notice is placed as the show places it, over the overlay painted whole.
#include "collisions.h"
#include "compose/hud.h"
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "effects/effect_table.h"
#include "timeline/timeline.h"
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum {
    CELL = 8,
    GRID_W = OVERLAY_WIDTH / CELL,
    GRID_H = OVERLAY_HEIGHT / CELL,
    MAX_PIECES = TIMELINE_MAX_WORDS + 2,
    LABEL = -1,         // piece numbers of the label and the notice (words are 0..)
    NOTICE = -2,
};

const char* const STYLE_NAMES[] = {"riso", "big", "count", "line", "wide", "alert", "credit", "verse", "tag"};

struct piece {
    int number;                        // LABEL or the word's index in its segment
    std::vector<unsigned char> cells;  // GRID_W * GRID_H, 1 where covered
};

// A run of frames in which the same two pieces of one segment collide.
struct run {
    int segment, a, b;
    double first, last;
    int most_cells;
    bool seen;  // seen in the current frame
};

// Which cells of the canvas the painting covers.
void cells_of(const canvas* c, std::vector<unsigned char>* cells)
{
    size_t n = size_t(c->w) * size_t(c->h);
    int floor_alpha = 255;
    for (size_t i = 0; i < n && floor_alpha > 0; i++)
        if (c->px[i * 4 + 3] < floor_alpha) floor_alpha = c->px[i * 4 + 3];
    cells->assign(size_t(GRID_W) * GRID_H, 0);
    for (int y = 0; y < c->h; y++) {
        const unsigned char* row = c->px + size_t(y) * size_t(c->w) * 4;
        for (int x = 0; x < c->w; x++)
            if (row[x * 4 + 3] > floor_alpha + OVERLAY_INK_MARGIN)
                (*cells)[size_t(y / CELL) * GRID_W + size_t(x / CELL)] = 1;
    }
}

int shared_cells(const piece& p, const piece& q)
{
    int n = 0;
    for (size_t i = 0; i < p.cells.size(); i++) n += p.cells[i] & q.cells[i];
    return n;
}

void describe(const segment& s, int number, char* out, size_t size)
{
    if (number == NOTICE) {
        char title[96];
        int e = notice_effect(s);
        notice_title(e, is_late(e) ? 1 : 0, title);
        std::snprintf(out, size, "notice \"%s\"", title);
        return;
    }
    if (number == LABEL) {
        overlay_label_texts texts;
        overlay_label_texts_of(s, &texts);
        std::snprintf(out, size, "label \"%s %s\"", texts.number, texts.title);
        return;
    }
    const word& w = s.words[number];
    const char* style = w.style >= 0 && w.style < 9 ? STYLE_NAMES[w.style] : "?";
    std::snprintf(out, size, "word %d %s \"%s\"", number, style, w.text);
}

void report(const run& r)
{
    const segment& s = live_timeline.segments[r.segment];
    char a[128], b[128];
    describe(s, r.a, a, sizeof a);
    describe(s, r.b, b, sizeof b);
    std::printf("collision %.3f-%.3f s (bar %.2f), segment %d (%s): %s and %s, %d cells\n", r.first, r.last,
                (r.first - FIRST_BEAT) / SECONDS_PER_BAR, r.segment, s.effect, a, b, r.most_cells);
}

// The notice of a frame: placed as the show places it, over the overlay painted whole (whole is only
// painted when something else is up), and reduced to its cells, which depend on its spot and text alone.
struct notice_piece {
    canvas* whole;
    notice_place place;
    int spot, effect, late;  // of the cells below
    std::vector<unsigned char> cells;
};

void place_notice_piece(notice_piece* n, canvas* scratch, const segment& s, double t, const music_clock& clock,
                        int others, int effect)
{
    if (others > 0) {
        invalidate_overlay();
        draw_overlay(n->whole, s, t, clock);
    } else {
        canvas_clear(n->whole);
    }
    int spot = follow_notice(n->whole, s.index, &n->place);
    int late = is_late(effect) ? 1 : 0;
    if (spot == n->spot && effect == n->effect && late == n->late) return;
    n->spot = spot;
    n->effect = effect;
    n->late = late;
    canvas_clear(scratch);
    draw_notice(scratch, effect, late, spot);
    cells_of(scratch, &n->cells);
}

}  // namespace

int sweep_collisions(double fps)
{
    canvas* c = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
    notice_piece notice = {canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT), {-1, -1}, -1, -1, -1, {}};
    if (!c || !notice.whole) {
        canvas_free(c);
        canvas_free(notice.whole);
        return -1;
    }
    std::vector<run> runs;
    std::vector<piece> pieces;
    int found = 0;
    long notice_frames = 0;
    long frames = long(live_timeline.end_seconds * fps);
    for (long f = 0; f <= frames; f++) {
        double t = double(f) / fps;
        const segment& s = *segment_at_stutter(t).base;
        music_clock clock = music_clock_at(t);

        // The pieces up at t, as draw_overlay picks them.
        int numbers[MAX_PIECES];
        float locals[MAX_PIECES];
        int count = 0;
        float vis = overlay_label_vis(s, t);
        overlay_label_texts texts;
        overlay_label_texts_of(s, &texts);
        if (s.label && vis > 0.001f && texts.title[0]) numbers[count++] = LABEL;
        for (int k = 0; k < s.word_count && k < TIMELINE_MAX_WORDS; k++)
            if (overlay_word_active(s, s.words[k], t, &locals[count])) numbers[count++] = k;

        int notice_of = notice_effect(s);
        int painted = count;  // the pieces painted below; the notice comes last, its cells kept
        if (notice_of >= 0) {
            place_notice_piece(&notice, c, s, t, clock, count, notice_of);
            numbers[count++] = NOTICE;
            notice_frames++;
        }

        for (run& r : runs) r.seen = false;
        if (count >= 2) {
            pieces.resize(size_t(count));
            for (int i = 0; i < painted; i++) {
                canvas_clear(c);
                if (numbers[i] == LABEL) paint_label(c, s, vis);
                else paint_word(c, s, numbers[i], locals[i], clock.kick, t);
                pieces[size_t(i)].number = numbers[i];
                cells_of(c, &pieces[size_t(i)].cells);
            }
            if (painted < count) pieces[size_t(painted)] = piece{NOTICE, notice.cells};
            for (int i = 0; i < count; i++)
                for (int j = i + 1; j < count; j++) {
                    int n = shared_cells(pieces[size_t(i)], pieces[size_t(j)]);
                    if (n == 0) continue;
                    run* open = nullptr;
                    for (run& r : runs)
                        if (r.segment == s.index && r.a == numbers[i] && r.b == numbers[j]) open = &r;
                    if (!open) {
                        runs.push_back(run{s.index, numbers[i], numbers[j], t, t, 0, false});
                        open = &runs.back();
                    }
                    open->last = t;
                    open->seen = true;
                    if (n > open->most_cells) open->most_cells = n;
                }
        }
        // Runs that ended at this frame are reported.
        for (size_t r = 0; r < runs.size();) {
            if (runs[r].seen) {
                r++;
                continue;
            }
            report(runs[r]);
            found++;
            runs.erase(runs.begin() + long(r));
        }
    }
    for (const run& r : runs) report(r);
    found += int(runs.size());
    canvas_free(c);
    canvas_free(notice.whole);
    char with_notice[64] = "";
    if (notice_frames > 0) std::snprintf(with_notice, sizeof with_notice, ", %ld of them with the notice", notice_frames);
    if (found) std::printf("overlay layout: %d collisions, %ld frames at %g fps%s\n", found, frames + 1, fps, with_notice);
    else std::printf("overlay layout: no collisions, %ld frames at %g fps%s\n", frames + 1, fps, with_notice);
    return found;
}
