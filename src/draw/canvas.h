// The RGBA canvas: a plain block of 8-bit straight-alpha pixels, the colour value,
// four blend modes and the anti-aliased raster primitives every 2D picture is drawn with.
// All arithmetic is single precision; nothing here allocates after a canvas exists.
#pragma once

// Pixels in memory order R, G, B, A; rows top to bottom, no gap; pixel (x, y) at byte (x + y*w)*4.
// Pixel (x, y) covers [x, x+1) x [y, y+1). Release with canvas_free (pixel block, then the record).
struct canvas {
    int w;              // width in pixels
    int h;              // height in pixels
    unsigned char* px;  // w*h*4 bytes
};

// A colour with straight alpha, nominally 0..1 per channel.
struct rgba {
    float r, g, b, a;
};

// Blend modes: the last argument of every drawing call. Any other value behaves as BLEND_NORMAL.
enum {
    BLEND_NORMAL = 0,    // source over
    BLEND_ADD = 1,       // additive
    BLEND_MULTIPLY = 2,  // multiply
    BLEND_SCREEN = 3     // screen
};

// A new canvas with every byte 0, or null when the size is not positive or memory is short.
canvas* canvas_create(int width, int height);
// Frees the pixel block and then the record; null is allowed.
void canvas_free(canvas* c);
// Sets every byte to 0 (transparent black).
void canvas_clear(canvas* c);
// Blends every pixel with the colour at coverage 1; opaque normal fills store the bytes directly.
void canvas_fill(canvas* c, const rgba& colour, int mode);
// The colour of a text "#rrggbb" (the first character is skipped unseen) with the given alpha.
rgba hex_colour(const char* text, float alpha);

// Blends one pixel (4 bytes R, G, B, A) with the colour at coverage k; k*alpha <= 0 leaves it untouched.
void blend_pixel(unsigned char* pixel, const rgba& colour, float coverage, int mode);

// Rectangle with exact area coverage; a negative width or height draws nothing.
void fill_rect(canvas* c, float x, float y, float width, float height, const rgba& colour, int mode);
// Anti-aliased disc; radius <= 0 draws nothing.
void fill_circle(canvas* c, float cx, float cy, float radius, const rgba& colour, int mode);
// Anti-aliased circle outline of the given thickness centred on the radius.
void stroke_ring(canvas* c, float cx, float cy, float radius, float thickness, const rgba& colour, int mode);
// Anti-aliased segment with round caps.
void draw_line(canvas* c, float x0, float y0, float x1, float y1, float thickness, const rgba& colour,
               int mode);
// Triangle with 16 samples per pixel, in either vertex order; a degenerate one draws nothing.
void fill_triangle(canvas* c, float x0, float y0, float x1, float y1, float x2, float y2,
                   const rgba& colour, int mode);
// Paints the whole canvas with a radial gradient from r0 to r1 around (cx, cy); stop positions
// ascend, count >= 2 (fewer draws nothing).
void fill_radial_gradient(canvas* c, float cx, float cy, float r0, float r1, int stop_count,
                          const float* stop_positions, const rgba* stop_colours, int mode);
// Rounded rectangle of corner radius r, always BLEND_NORMAL, one coverage per pixel (a translucent
// one is one even layer); r <= 0 gives square corners.
void fill_round_rect(canvas* c, float x, float y, float width, float height, float r, const rgba& colour);

// Which arithmetic draws: 1 the plain one-pixel-at-a-time form alone, 0 the fast paths, -1 back to
// the environment (GX_DRAW_PLAIN=1 chooses the plain form; a list of primitive names such as
// "glyph,gradient" chooses it for those: fill rect circle ring line triangle gradient roundrect
// glyph). Both forms give the same bytes.
void draw_use_plain(int on);
