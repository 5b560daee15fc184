// Fonts and text: four embedded TrueType fonts turned once into distance-field glyphs,
// drawn at any size and rotation with a one-pixel anti-aliasing ramp; text measuring,
// aligned lines, single rotated glyphs and the distance image of a text (the logo texture).
#pragma once
#include <cstddef>
#include <stb_truetype.h>
#include "draw/canvas.h"

// Font slots.
enum {
    FONT_DISPLAY = 0,    // Orbitron Regular, built at 96 px
    FONT_MONO = 1,       // Space Mono Regular, 64 px
    FONT_MONO_BOLD = 2,  // Space Mono Bold, 64 px
    FONT_ITALIC = 3,     // Lato Italic, 64 px
    FONT_COUNT = 4
};

// Alignment values of draw_text: halign < 0 left end at x, 0 centred, > 0 right end at x;
// valign 1 puts y midway between ascent and descent, any other value takes y as the baseline.
enum {
    HALIGN_LEFT = -1,
    HALIGN_CENTRE = 0,
    HALIGN_RIGHT = 1,
    VALIGN_BASELINE = 0,
    VALIGN_MIDDLE = 1
};

// One character of a font.
struct glyph {
    unsigned char* sdf;  // w*h distance field at the build height, rows top first; null when none
    int w, h;            // bitmap size in pixels (8 pixels of margin on each side included)
    int xoff, yoff;      // top-left corner relative to the pen on the baseline, at build height (y down)
    float advance;       // advance width / units per em
};

// One loaded font.
struct font_slot {
    stbtt_fontinfo info;  // the stb_truetype record of the embedded file (used in place)
    int build_height;     // pixel height the glyphs were built at
    float scale;          // build height / units per em
    float ascent;         // hhea ascender / units per em
    float descent;        // hhea descender / units per em (negative)
    glyph glyphs[256];    // by character code; only 32..126 and 160..255 are ever filled
};

// Loads the four slots from the embedded fonts in order; 0, or the first failing font_load result.
int fonts_init();
// Loads one slot from font file bytes that stay alive (used in place); 0, or 1 when unusable.
int font_load(int slot, const unsigned char* data, size_t size, int build_height);
// The slot's record (metrics and glyphs), or null for a slot number out of range.
const font_slot* font_get(int slot);

// Decodes one character at *text (advancing it) as a code 0..255: U+2019 gives 39, others >= 256 give 63.
int utf8_next(const char** text);
// size * advance of (code mod 256).
float glyph_advance(int slot, float size, int code);
// Sum of size * advance over the decoded characters.
float text_width(int slot, float size, const char* text);
// One line of text at (x, y) aligned by halign and valign (HALIGN_..., VALIGN_...); no kerning.
void draw_text(canvas* c, int slot, float size, const char* text, float x, float y, int halign, int valign,
               const rgba& colour, int mode);
// One glyph with its pen at (pen_x, baseline_y) in a frame rotated by angle about the pivot.
void draw_glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                float pen_x, float baseline_y, const rgba& colour, int mode);
// One glyph centred on the local point (x, y) of a frame rotated by angle about the pivot.
void draw_glyph_centred(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                        float x, float y, const rgba& colour, int mode);

// A new 1024x256 one-channel distance image of the text in FONT_DISPLAY (inside below 128,
// 255 at 32 px and beyond), bottom row first; free() it. Null when memory is short.
unsigned char* text_distance_image(const char* text, int* width, int* height);
// Squared distances (new array, free() it) from every pixel to the nearest pixel whose mask value
// is of the class (0: zero, 1: non-zero), exact; about 1e20 where the class is absent.
double* distance_transform(const unsigned char* mask, int width, int height, int cls);
