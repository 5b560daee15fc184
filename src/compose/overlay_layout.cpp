// Layout check of the overlay: the label and every active word painted alone, and the pixels two
// of them both cover counted, so that a timeline can be checked for captions running into each
// other (the tools and the tests use it; the show does not).
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "timeline/timeline.h"
#include <cstdlib>
#include <cstring>

namespace {

const int MAX_ELEMENTS = 13;          // the label and up to twelve words
const unsigned char SOLID_ALPHA = 16;  // fainter pixels (glow rims) do not count

struct element {
    int id;                  // -1 the label, else the word's index
    int x0, x1, y0, y1;      // bounding box of its solid pixels, x1 / y1 past the end; empty: x0 >= x1
    unsigned char* solid;    // OVERLAY_WIDTH * OVERLAY_HEIGHT flags
};

element elements[MAX_ELEMENTS];
canvas* scratch = nullptr;

// The solid pixels of what was just painted into the scratch canvas.
void take_mask(element* e)
{
    e->x0 = e->y0 = 1 << 30;
    e->x1 = e->y1 = -1;
    for (int y = 0; y < OVERLAY_HEIGHT; ++y)
        for (int x = 0; x < OVERLAY_WIDTH; ++x) {
            const size_t i = (size_t)y * OVERLAY_WIDTH + x;
            const bool on = scratch->px[i * 4 + 3] >= SOLID_ALPHA;
            e->solid[i] = on;
            if (!on) continue;
            if (x < e->x0) e->x0 = x;
            if (x >= e->x1) e->x1 = x + 1;
            if (y < e->y0) e->y0 = y;
            if (y >= e->y1) e->y1 = y + 1;
        }
}

long shared_pixels(const element& a, const element& b)
{
    const int x0 = a.x0 > b.x0 ? a.x0 : b.x0, x1 = a.x1 < b.x1 ? a.x1 : b.x1;
    const int y0 = a.y0 > b.y0 ? a.y0 : b.y0, y1 = a.y1 < b.y1 ? a.y1 : b.y1;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = (size_t)y * OVERLAY_WIDTH + x;
            n += a.solid[i] & b.solid[i];
        }
    return n;
}

}  // namespace

int overlay_clashes(const segment& s, double t, const music_clock& clock, overlay_clash* out, int max)
{
    if (!scratch) {
        scratch = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
        for (element& e : elements) e.solid = (unsigned char*)std::malloc((size_t)OVERLAY_WIDTH * OVERLAY_HEIGHT);
        for (const element& e : elements)
            if (!e.solid) scratch = nullptr;
        if (!scratch) return -1;
    }
    // what shows, as draw_overlay decides it; a single element cannot clash
    overlay_label_texts texts;
    overlay_label_texts_of(s, &texts);
    const float vis = s.label ? overlay_label_vis(s, t) : 0.0f;
    const bool label_on = s.label && vis > 0.001f && texts.title[0];
    const int count = s.word_count < 12 ? s.word_count : 12;
    float locals[12];
    int shown = label_on ? 1 : 0;
    bool active[12];
    for (int k = 0; k < count; ++k) shown += active[k] = overlay_word_active(s, s.words[k], t, &locals[k]);
    if (shown < 2) return 0;
    int n = 0;
    for (int k = label_on ? -1 : 0; k < count; ++k) {
        if (k >= 0 && !active[k]) continue;
        canvas_clear(scratch);
        if (k < 0)
            paint_label(scratch, s, vis);
        else
            paint_word(scratch, s, k, locals[k], clock.kick, t);
        elements[n].id = k;
        take_mask(&elements[n++]);
    }
    int found = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const long shared = shared_pixels(elements[i], elements[j]);
            if (shared == 0) continue;
            if (found < max) out[found] = overlay_clash{elements[i].id, elements[j].id, shared};
            ++found;
        }
    return found;
}
