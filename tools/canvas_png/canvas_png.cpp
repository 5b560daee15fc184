// canvas_png: draws what the software renderer makes into PNG files, to look at.
//
//   canvas_png text <out.png> [font 0-3] [size] [angle in degrees] [text...]
//   canvas_png sheet <out.png>     the four fonts at several sizes and rotations
//   canvas_png shapes <out.png>    every primitive in every blend mode
//   canvas_png logo <out.png> [text]  the distance image of a text (default "VANTORA")
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/png.h"
#include "../tool_args.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Draws one of four pictures with the software renderer and writes it as a PNG file. main checks
// the picture name, the output name and the numbers before it loads the fonts, so a refused
// argument ends with status 2 before anything is drawn. The text, sheet and shapes pictures each
// create a canvas, draw on it from back to front and hand it to save; the logo works on a plain
// image of one byte per pixel instead. What the drawing function returns becomes the exit status.
static const rgba WHITE = {1, 1, 1, 1};

// Takes over the canvas: it is freed whether or not the write succeeded, so a caller must not
// touch it afterwards. The free comes after the message, which still reads the canvas size.
static int save(canvas* c, const char* path)
{
    int rc = canvas_write_png(c, path);
    if (rc)
        std::fprintf(stderr, "canvas_png: cannot write %s\n", path);
    else
        std::printf("wrote %s (%dx%d)\n", path, c->w, c->h);
    canvas_free(c);
    return rc;
}

// Lays the text out along a line centred on zero and gives each glyph its offset on that line,
// together with the canvas centre and one shared angle, so the whole line turns as one.
static int draw_one_text(const char* path, int font, float size, float degrees, const char* text)
{
    float w = text_width(font, size, text);
    int cw = (int)(w + size) + 16, ch = (int)(size * 2.0f) + 16;
    // A turned line needs room in both directions, so the canvas becomes a square with the
    // diagonal of the upright box as its side. A box of 300 by 136 gives 329 by 329.
    if (degrees != 0.0f) cw = ch = (int)std::sqrt((float)cw * cw + (float)ch * ch);
    canvas* c = canvas_create(cw, ch);
    if (!c) return 1;
    canvas_fill(c, hex_colour("#1c1830", 1.0f), BLEND_NORMAL);
    float a = degrees * 3.14159265f / 180.0f;
    float x = -w / 2.0f;
    // The loop has no step of its own: utf8_next gets the address of p and moves it past the
    // character it read, which may be several bytes long.
    for (const char* p = text; *p;) {
        int code = utf8_next(&p);
        float adv = glyph_advance(font, size, code);
        // x is the left edge of the glyph, while the call wants its centre, hence half the
        // advance. With a text width of 60 and a first advance of 40, x starts at -30, the first
        // centre is -10, and the next glyph starts at 10.
        draw_glyph_centred(c, font, size, code, cw / 2.0f, ch / 2.0f, a, x + adv / 2.0f, 0.0f, WHITE, BLEND_NORMAL);
        x += adv;
    }
    return save(c, path);
}

static int draw_sheet(const char* path)
{
    canvas* c = canvas_create(1600, 1680);
    if (!c) return 1;
    canvas_fill(c, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
    // Indexed by font number, so the order must follow the font constants, and there must be an
    // entry for every number below FONT_COUNT. The same holds for inks further down.
    const char* names[4] = {"Orbitron 96", "Space Mono 64", "Space Mono Bold 64", "Lato Italic 64"};
    const float sizes[] = {9, 15, 30, 60};  // the small print, captions, words and headings
    rgba ink = hex_colour("#140e1f", 1.0f);
    float y = 20.0f;
    for (int f = 0; f < FONT_COUNT; ++f) {
        draw_text(c, FONT_MONO, 12, names[f], 10, y + 10, HALIGN_LEFT, VALIGN_MIDDLE, hex_colour("#7a2a6a", 1), 0);
        y += 24.0f;
        for (float s : sizes) {
            // The hex escapes are the UTF-8 bytes of characters outside ASCII. A hex escape
            // swallows every hex digit after it, so the character that follows one must not be a
            // digit or a letter from a to f.
            draw_text(c, f, s, "GRIM OPAL by vantora: 0123456789 \xc3\x97\xc2\xb7 it\xe2\x80\x99s ?!", 10, y + s,
                      HALIGN_LEFT, VALIGN_BASELINE, ink, BLEND_NORMAL);
            // Each font takes 24 for its heading and 164.2 for its four sizes, so y reaches about
            // 773 after four fonts. The circles and alignment marks below sit at fixed heights, so
            // more sizes would push the large word down into them.
            y += s * 1.3f + 4.0f;
        }
    }
    // The word is drawn twice, the second time 8 to the right and 4 down, and both multiply, so
    // the overlap comes out darker than either colour.
    draw_text(c, FONT_DISPLAY, 210, "VANTORA", 800, y + 150, HALIGN_CENTRE, VALIGN_MIDDLE,
              hex_colour("#ff8fbf", 1.0f), BLEND_MULTIPLY);
    draw_text(c, FONT_DISPLAY, 210, "VANTORA", 808, y + 154, HALIGN_CENTRE, VALIGN_MIDDLE,
              hex_colour("#7fb8ec", 1.0f), BLEND_MULTIPLY);
    // rotated letters of every font on circles, one circle per font, two sizes each
    const char* word = "ROTATING";
    const rgba inks[4] = {ink, hex_colour("#7a2a6a", 1), hex_colour("#ff7a59", 1), hex_colour("#2a6a7a", 1)};
    for (int f = 0; f < FONT_COUNT; ++f) {
        float cx = 200.0f + 400.0f * f, cy = 1250.0f;
        for (int i = 0; i < 8; ++i) {
            // An eighth of a turn in radians, so the eight letters of the word fill the circle
            // exactly once. A word of another length needs another step and another loop limit.
            float a = (float)i * 0.785398f;
            draw_glyph_centred(c, f, 56.0f, word[i], cx, cy, a, 0, -140.0f, inks[f], BLEND_NORMAL);
            // The negated angle makes the small letters run round the inner circle the opposite
            // way to the large ones.
            draw_glyph_centred(c, f, 24.0f, word[i], cx, cy, -a, 0, -70.0f, inks[f], BLEND_NORMAL);
        }
        draw_text(c, FONT_MONO, 12, names[f], cx, cy, HALIGN_CENTRE, VALIGN_MIDDLE, inks[f], BLEND_NORMAL);
    }
    // alignment marks: the cross is the anchor of each line
    float ax = 800, ay = 1560;
    // The vertical bar runs through the anchors of all three lines, which share ax; the horizontal
    // one marks the baseline of the first line only.
    fill_rect(c, ax, ay - 70, 1, 140, hex_colour("#ff7a59", 1), 0);
    fill_rect(c, ax - 300, ay, 600, 1, hex_colour("#ff7a59", 1), 0);
    draw_text(c, FONT_MONO_BOLD, 30, "left, on the baseline", ax, ay, HALIGN_LEFT, VALIGN_BASELINE, ink, 0);
    draw_text(c, FONT_MONO_BOLD, 30, "centred, middle", ax, ay - 40, HALIGN_CENTRE, VALIGN_MIDDLE, ink, 0);
    draw_text(c, FONT_MONO_BOLD, 30, "right, middle", ax, ay + 40, HALIGN_RIGHT, VALIGN_MIDDLE, ink, 0);
    return save(c, path);
}

static int draw_shapes(const char* path)
{
    canvas* c = canvas_create(960, 540);
    if (!c) return 1;
    canvas_fill(c, hex_colour("#1c1830", 1.0f), BLEND_NORMAL);
    rgba glow[3] = {hex_colour("#ff7a59", 0.5f), hex_colour("#7a2a6a", 0.3f), hex_colour("#1c1830", 0.0f)};
    float stops[3] = {0.0f, 0.45f, 1.0f};
    fill_radial_gradient(c, 480, 270, 0, 400, 3, stops, glow, BLEND_ADD);
    const char* names[4] = {"normal", "add", "multiply", "screen"};
    // m is both the column and the blend mode passed to the shapes, so names must list the modes
    // in the order of their numbers.
    for (int m = 0; m < 4; ++m) {
        // Columns start at 20, 255, 490 and 725. The rounded rectangle reaches furthest right, 210
        // from the start, so the last column ends at 935 on a canvas 960 wide.
        float ox = 20.0f + 235.0f * m;
        rgba a = hex_colour("#ff8fbf", 0.8f), b = hex_colour("#7fb8ec", 0.8f);
        fill_rect(c, ox, 40, 100, 60, a, m);
        // The fractional position puts edges between pixels, which shows how partly covered pixels
        // are drawn.
        fill_rect(c, ox + 50.5f, 70.25f, 100, 60, b, m);
        fill_circle(c, ox + 40, 200, 30, a, m);
        fill_circle(c, ox + 80, 200, 30, b, m);
        for (int i = 0; i < 8; ++i) fill_circle(c, ox + 10 + 20 * i, 260, 0.25f + 1.5f * i, WHITE, m);
        stroke_ring(c, ox + 100, 330, 40, 0.5f + m, b, m);
        for (int i = 0; i < 6; ++i)
            draw_line(c, ox, 400 + 10 * i, ox + 200, 380 + 25 * i, 0.5f + 0.5f * i, a, m);
        fill_triangle(c, ox, 530, ox + 90, 460, ox + 200, 520, b, m);
        fill_round_rect(c, ox + 120, 150, 90, 80, 16, hex_colour("#ffc8dd", 0.5f));
        draw_text(c, FONT_MONO, 15, names[m], ox, 25, HALIGN_LEFT, VALIGN_BASELINE, WHITE, BLEND_NORMAL);
    }
    return save(c, path);
}

static int draw_logo(const char* path, const char* text)
{
    int w = 0, h = 0;
    unsigned char* img = text_distance_image(text, &w, &h);
    if (!img) return 1;
    // stored bottom row first: flip back for viewing
    unsigned char* flip = (unsigned char*)std::malloc((size_t)w * h);
    // Row y of the copy comes from row h - 1 - y of the image: with three rows the sources are 2,
    // 1, 0. A row is w bytes, one per pixel, with no padding.
    for (int y = 0; y < h; ++y) std::memcpy(flip + (size_t)y * w, img + (size_t)(h - 1 - y) * w, w);
    int rc = grey_write_png(flip, w, h, path);
    std::printf("%s %s\n", rc ? "cannot write" : "wrote", path);
    std::free(flip);
    std::free(img);
    return rc;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: canvas_png text|sheet|shapes|logo <out.png> [...]\n");
        return 2;
    }
    std::string what = argv[1];
    if (what != "text" && what != "sheet" && what != "shapes" && what != "logo")
        return tool_bad_argument("canvas_png", "unknown picture", argv[1]);
    if (!tool_png_name(argv[2])) return tool_bad_argument("canvas_png", "not a .png file name", argv[2]);
    double font_number = FONT_DISPLAY, size = 60.0, angle = 0.0;
    if (what == "text") {
        // The argc test must come first, as it guards argv[3], and tool_number must run before the
        // comparisons that read what it stored. Comparing with the floor refuses a fraction such
        // as 1.5, which the later cast to int would silently cut to 1.
        if (argc > 3 && (!tool_number(argv[3], &font_number) || font_number != std::floor(font_number) ||
                         font_number < 0 || font_number >= FONT_COUNT))
            return tool_bad_argument("canvas_png", "not a font number 0-3", argv[3]);
        // Zero itself is refused, 1000 is accepted.
        if (argc > 4 && (!tool_number(argv[4], &size) || size <= 0 || size > 1000))
            return tool_bad_argument("canvas_png", "not a size from 0 to 1000", argv[4]);
        if (argc > 5 && !tool_number(argv[5], &angle))
            return tool_bad_argument("canvas_png", "not an angle in degrees", argv[5]);
    }
    if (fonts_init() != 0) {
        std::fprintf(stderr, "canvas_png: font init failed\n");
        return 1;
    }
    if (what == "text") {
        int font = (int)font_number;
        std::string text;
        // Joins everything from the sixth argument on with single spaces, so a text of several
        // words needs no quotes. It can only be given after a font, a size and an angle.
        for (int i = 6; i < argc; ++i) text += (i > 6 ? " " : "") + std::string(argv[i]);
        if (text.empty()) text = "GRIM OPAL";
        return draw_one_text(argv[2], font, (float)size, (float)angle, text.c_str());
    }
    if (what == "sheet") return draw_sheet(argv[2]);
    if (what == "shapes") return draw_shapes(argv[2]);
    // Unlike the text picture, this takes a single argument, so a text with spaces must be quoted.
    if (what == "logo") return draw_logo(argv[2], argc > 3 ? argv[3] : "VANTORA");
    std::fprintf(stderr, "canvas_png: unknown picture %s\n", argv[1]);
    return 2;
}
