// Fonts: loading the embedded TrueType files into distance-field glyphs, metrics and the layout
// of a line of text (the glyphs are drawn by draw_glyph in glyph.cpp).
#include "draw/font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "draw/glyph_raster.h"
#include "embedded/embedded.h"
#include <SDL.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

// Builds each font's glyphs once at a fixed height, then measures and places text by scaling
// em-based metrics with the requested size. fonts_init fills this shared table through font_load,
// where build_glyphs must finish before glyph_extras_build reads the bitmaps. Text functions
// decode characters with utf8_next, whose codes index a slot's glyphs directly, and pass pen
// positions to draw_glyph.
static font_slot slots[FONT_COUNT];

// Row order must match the FONT_ enum, since fonts_init uses the row index as the slot number.
static const struct {
    const char* file;
    int build_height;
} font_files[FONT_COUNT] = {
    {"fonts/Orbitron-Regular.ttf", 96},
    {"fonts/SpaceMono-Regular.ttf", 64},
    {"fonts/SpaceMono-Bold.ttf", 64},
    {"fonts/Lato-Italic.ttf", 64},
};

// f must point into slots, because its index there also selects the extras to free. Zeroing leaves
// null bitmaps, so releasing an empty slot again is harmless.
static void slot_release(font_slot* f)
{
    glyph_extras_release((int)(f - slots));
    for (glyph& g : f->glyphs)
        if (g.sdf) stbtt_FreeSDF(g.sdf, nullptr);
    std::memset(f, 0, sizeof(*f));
}

// The distance fields of one font are independent of each other: they are built by a few worker
// threads taking codes in turn (the main thread works too); each glyph record has one writer.
struct glyph_build {
    font_slot* f;
    int units_per_em;
    // Next ticket, 0 to 190 for the 191 codes; larger values tell a worker to stop.
    std::atomic<int> next;
};

static void build_one(font_slot* f, int units_per_em, int code)
{
    glyph& g = f->glyphs[code];
    int index = stbtt_FindGlyphIndex(&f->info, code);
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&f->info, index, &advance, &bearing);
    g.advance = (float)advance / (float)units_per_em;
    // A texel is 128 on the outline and changes by 16 per pixel, so it falls to 0 at 8 pixels
    // outside, exactly the margin requested. A blank glyph such as the space yields null but keeps
    // its advance.
    g.sdf = stbtt_GetGlyphSDF(&f->info, f->scale, index, 8, 128, 16.0f, &g.w, &g.h, &g.xoff, &g.yoff);
    if (!g.sdf) g.w = g.h = g.xoff = g.yoff = 0;
}

static int SDLCALL build_worker(void* user)
{
    glyph_build* b = (glyph_build*)user;
    for (;;) {
        int n = b->next.fetch_add(1);
        if (n >= 95 + 96) break;
        // Ticket 94 gives code 126, 95 gives 160 and 190 gives 255.
        build_one(b->f, b->units_per_em, n < 95 ? 32 + n : 160 + (n - 95));  // 32..126, 160..255
    }
    return 0;
}

static void build_glyphs(font_slot* f, int units_per_em)
{
    glyph_build b;
    b.f = f;
    b.units_per_em = units_per_em;
    b.next.store(0);
    SDL_Thread* workers[7];
    int cpus = SDL_GetCPUCount(), count = 0;
    for (int i = 0; i < 7 && i < cpus - 1; ++i) {
        workers[count] = SDL_CreateThread(build_worker, "glyphs", &b);
        // A failed thread start only costs speed: the remaining threads, at least this one, take
        // all the tickets.
        if (!workers[count]) break;
        ++count;
    }
    build_worker(&b);
    // b lives on this stack frame, so every worker must end before returning.
    for (int i = 0; i < count; ++i) SDL_WaitThread(workers[i], nullptr);
}

int font_load(int slot, const unsigned char* data, size_t size, int build_height)
{
    // Rejected arguments leave a loaded slot untouched; later failures leave it empty.
    if (slot < 0 || slot >= FONT_COUNT || !data || size < 12) return 1;
    font_slot* f = &slots[slot];
    slot_release(f);
    int start = stbtt_GetFontOffsetForIndex(data, 0);
    if (start < 0 || (size_t)start >= size || !stbtt_InitFont(&f->info, data, start)) {
        std::memset(f, 0, sizeof(*f));
        return 1;
    }
    const unsigned char* head = data + f->info.head;
    // unitsPerEm is a big-endian 16-bit value at byte 18 of the head table.
    int units_per_em = (head[18] << 8) | head[19];
    if (units_per_em <= 0) {
        std::memset(f, 0, sizeof(*f));
        return 1;
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);
    f->build_height = build_height;
    f->scale = stbtt_ScaleForMappingEmToPixels(&f->info, (float)build_height);
    f->ascent = (float)ascent / (float)units_per_em;
    f->descent = (float)descent / (float)units_per_em;
    build_glyphs(f, units_per_em);
    glyph_extras_build(slot);
    return 0;
}

int fonts_init()
{
    for (int i = 0; i < FONT_COUNT; ++i) {
        size_t size = 0;
        const unsigned char* data = find_embedded(font_files[i].file, &size);
        int rc = font_load(i, data, size, font_files[i].build_height);
        // Slots loaded before the failure stay loaded.
        if (rc) return rc;
    }
    return 0;
}

const font_slot* font_get(int slot)
{
    if (slot < 0 || slot >= FONT_COUNT) return nullptr;
    return &slots[slot];
}

// Callers must stop at the terminator themselves, since decoding it would step past it.
int utf8_next(const char** text)
{
    const unsigned char* p = (const unsigned char*)*text;
    unsigned b0 = p[0];
    if (b0 >= 0xC0 && b0 <= 0xDF && p[1] != 0) {
        // Bytes C3 A9 give 3 * 64 + 41 = 233.
        unsigned code = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        *text += 2;
        return code >= 256 ? 63 : (int)code;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && p[1] != 0 && p[2] != 0) {
        unsigned code = ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        *text += 3;
        if (code == 0x2019) return 39;
        return code >= 256 ? 63 : (int)code;
    }
    *text += 1;
    // ASCII, stray continuation bytes and bytes from F0 up are returned singly as their own value.
    return (int)b0;
}

float glyph_advance(int slot, float size, int code)
{
    if (slot < 0 || slot >= FONT_COUNT) return 0.0f;
    return size * slots[slot].glyphs[code & 255].advance;
}

float text_width(int slot, float size, const char* text)
{
    float w = 0.0f;
    if (slot < 0 || slot >= FONT_COUNT || !text) return w;
    while (*text) w += size * slots[slot].glyphs[utf8_next(&text)].advance;
    return w;
}

void draw_text(canvas* c, int slot, float size, const char* text, float x, float y, int halign, int valign,
               const rgba& colour, int mode)
{
    if (!text || !*text || slot < 0 || slot >= FONT_COUNT) return;
    const font_slot& f = slots[slot];
    float w = text_width(slot, size, text);
    if (halign == 0)
        x -= w / 2.0f;
    else if (halign > 0)
        x -= w;
    // With ascent 0.8, descent -0.2 and size 20, the baseline moves 6 pixels down.
    if (valign == 1) y += (f.ascent + f.descent) * size / 2.0f;
    while (*text) {
        int code = utf8_next(&text);
        draw_glyph(c, slot, size, code, 0.0f, 0.0f, 0.0f, x, y, colour, mode);
        x += size * f.glyphs[code].advance;
    }
}

void draw_glyph_centred(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                        float x, float y, const rgba& colour, int mode)
{
    if (slot < 0 || slot >= FONT_COUNT) return;
    const font_slot& f = slots[slot];
    code &= 255;
    // Centring uses the advance width, not the visible ink.
    float pen_x = x - size * f.glyphs[code].advance / 2.0f;
    float base_y = y + (f.ascent + f.descent) * size / 2.0f;
    draw_glyph(c, slot, size, code, pivot_x, pivot_y, angle, pen_x, base_y, colour, mode);
}
