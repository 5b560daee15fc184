// Picture digests of reviewed overlay renders: the words, labels, credits, alerts and the
// on-screen display of the show at chosen times. With GX_OVERLAY_DUMP=<dir> every case is also
// written as a PNG (over grey) so that a changed picture can be looked at before its digest is
// recorded again.
#include "compose/hud.h"
#include "compose/overlay.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/png.h"
#include "effects/effect_table.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The show's script as it was when these pictures were reviewed (a copy, so that later edits of
// the embedded content do not move the digests).
const char* SCRIPT = R"(
section -0.862 intro kick=0 energy=0
section 7 groove kick=1 energy=0.55
section 23 break kick=1 energy=0.3
section 35 drop1 kick=1 energy=1
section 63 melody kick=1 energy=0.4
section 73 build kick=0 energy=0.2
section 75 drop2 kick=1 energy=1.25
section 101 wind kick=1 energy=0.3
section 103 outro kick=0 energy=0
end 193
voice 30 0.35
seg -0.862 vantora fadein=1.2 morph=1.4:3
hit 3
word @2.25 9 tag "a real-time production"
word @3.125 5 line "presents"
seg 4.5 title t0=4.5b
seg 7 tun mx=1 label turn=12:1 twirl=1.2:1 twist=4 stutter=2
word @7.5 7 verse "thirty years of pixels, still awake"
word @9.5 7 verse "we counted cycles in the dark"
word @11.5 7 verse "a raster bar, a borrowed chip"
word @13.5 6 verse "the copper sang, the border bled"
word @11.875 0.2 alert "AI ALERT"
word 0 2 riso "GRIM OPAL"
seg 15 kifs t0=4 speed=1.2 label
word @15.5 7 verse "we chased the beam across the glass"
word @17.5 6 verse "and taught the palette how to breathe"
seg 19 kifsin label tr=seam trlen=0.25
word @21.375 0.2 alert "AI ALERT"
seg 23 rd label write=24.25:1
word @23.625 0.2 alert "AI ALERT"
seg 27 pt label reset
word 1 8 credit "music|Sela Marrow"
word 10 8 credit "code|🤖"
word 19 8.5 credit "design, concept|Odo Brannik"
seg 34 mosh label
word @35 2 big "GRIM"
word @35.5 2 big "OPAL"
seg 36 bulb label stutter=2
word @37.125 7 verse "then triangles, then shaders came"
word @39.125 7 verse "a thousand cores to run our dreams"
word @38.375 0.2 alert "AI ALERT"
seg 41 kal label
word 0.5 7 verse "yet still we count the frames by hand"
seg 43 part speed=2.2 label stutter=2
word 0.5 7 verse "still squeeze a sine into a byte"
seg 45 rays t0=6 label
word 0.5 7 verse "still cheer the scroller at the party"
word @46.625 0.2 alert "AI ALERT"
seg 47 meta t0=20 speed=1.8 label stutter=2 glitchbar=48
word 0.5 7 verse "the hall goes dark, the screen goes bright"
seg 49 sdf t0=9 speed=1.6 label stutter=2
seg 51 anagram
seg 55 iri t0=20 label
word 0.5 7 verse "some of us went grey, some went home"
seg 57 lp label stutter=2
word 0.5 7 verse "some never left the demo room"
word @58.375 0.2 alert "AI ALERT"
seg 59 points t0=8b label
word 0.5 5 verse "one more effect"
word 5.75 5 verse "one more night"
word 11 4.75 verse "one more bar of music"
seg 63 cloud speed=1.4 label
word 0.5 5 verse "thirty years, and the pixels"
word 6 5.5 verse "are still dancing"
word @63.625 0.2 alert "AI ALERT"
seg 66 greets
word @72.625 0.2 alert "AI ALERT"
seg 73 hwy
word 38.5 0.2 alert "AI ALERT"
word 57.75 0.2 alert "AI ALERT"
hit 75
word 1 6 wide "DESERT HIGHWAY"
word 8 2 big "GRIM OPAL"
seg 89 lobby tr=mix trlen=1
word 9.5 0.2 alert "AI ALERT"
word 13.75 0.2 alert "AI ALERT"
word 21.5 0.2 alert "AI ALERT"
word 26.75 0.2 alert "AI ALERT"
seg 99 points t0=8b
word @99.375 0.2 alert "AI ALERT"
seg 100 kifs t0=90 speed=2.5 mirror=2 glitchramp
seg 101 part speed=0.7
word 2 6 riso "GRIM OPAL"
seg 103 outro fadeout=5
)";

// One row is one render. The digest is taken after the optional display and notice have been
// drawn, so it covers all three layers together, and late is read only when notice is set.
struct digest_case {
    // Serves as the trace label and as the PNG file name, so it has to be unique and valid in a
    // path, or one dump would replace another.
    const char* name;
    // Has to fall inside the window of the words it is meant to show. An alert word lasts 0.2
    // beat, about 0.086 s at 0.4286 s a beat, so even a small shift in time or tempo empties that
    // picture.
    double t;          // show time, seconds
    int hud;           // draw the on-screen display on top
    const char* notice;  // effect key of a notice on top, or null
    int late;
    uint64_t digest;   // FNV-1a 64 of the canvas bytes
};

// The digests belong to SCRIPT and to these exact times. Changing either means looking at the
// pictures again and recording new values.
const digest_case CASES[] = {
    {"tag", 6.621, 0, nullptr, 0, 0x0011609c4ef12885ull},
    {"presents", 8.335, 0, nullptr, 0, 0x2bc61a9ce504a3f2ull},
    {"riso_label", 14.0, 0, nullptr, 0, 0xa2a6ea4d9b1ba734ull},
    {"verse", 16.05, 0, nullptr, 0, 0x14849f83d988011dull},
    {"alert", 21.878, 0, nullptr, 0, 0x7f6092641ba0927dull},
    {"credit_music", 49.48, 0, nullptr, 0, 0xacdbb3e9cc46a97dull},
    {"credit_robot", 53.34, 0, nullptr, 0, 0xe9cc4c5535980d2full},
    {"robot_head", 55.2, 0, nullptr, 0, 0xc7a65ca31bc5f44bull},
    {"credit_design", 57.19, 0, nullptr, 0, 0xc0e1fe551805b429ull},
    {"big", 61.994, 0, nullptr, 0, 0xc6a1f03f081cdf64ull},
    {"wide_flying", 128.47, 0, nullptr, 0, 0xae5293cff27411d0ull},
    {"wide_leaving", 129.4, 0, nullptr, 0, 0x63598d84bfe6e989ull},
    {"hud", 20.0, 1, nullptr, 0, 0x1ba5aa1d9489fe60ull},
    {"notice_late", 130.0, 0, "hwy", 1, 0xae00dd9e99bcc84dull},
};

// The start value and the multiplier are part of every recorded digest, so changing either one
// invalidates the whole table. With n = 0 the start value comes back unchanged.
uint64_t fnv1a(const unsigned char* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    // The byte goes in before the multiplication, which makes the result depend on byte order. The
    // product wraps modulo 2^64, which is well defined for unsigned types.
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Works on a separate canvas, so the pixels that are hashed and drawn on stay untouched.
void dump(const canvas* c, const char* dir, const char* name)
{
    canvas* out = canvas_create(c->w, c->h);
    for (size_t i = 0; i < size_t(c->w) * c->h; i++) {
        const unsigned char* o = c->px + i * 4;
        float a = o[3] / 255.0f;
        for (int ch = 0; ch < 3; ch++) {
            // Colour is taken as already multiplied by alpha, so only the grey is scaled. For
            // alpha 128 and colour 100 this gives 92 * 0.498 + 100 = 145.8, stored as 146. A
            // colour brighter than its alpha allows can pass 255, hence the clamp before the cast.
            float v = 92.0f * (1.0f - a) + o[ch];
            out->px[i * 4 + ch] = (unsigned char)(v > 255.0f ? 255 : int(v + 0.5f));
        }
        out->px[i * 4 + 3] = 255;
    }
    std::string path = std::string(dir) + "/" + name + ".png";
    canvas_write_png(out, path.c_str());
    canvas_free(out);
}

// Fonts and timeline have to be ready before the first draw, so their failures end the test. A
// single canvas then serves all the rows.
TEST(OverlayDigest, ReviewedRendersStayTheSame)
{
    ASSERT_EQ(fonts_init(), 0);
    ASSERT_EQ(apply_timeline_text(SCRIPT), 0) << timeline_error;
    canvas* c = canvas_create(OVERLAY_WIDTH, OVERLAY_HEIGHT);
    ASSERT_NE(c, nullptr);
    // Null when the variable is unset, and then nothing is written or printed.
    const char* dir = std::getenv("GX_OVERLAY_DUMP");
    for (const digest_case& k : CASES) {
        SCOPED_TRACE(k.name);
        music_clock clock = music_clock_at(k.t);
        // The overlay follows the base segment even during a stutter flash, while the display is
        // given both the base and the segment actually shown.
        segment_pick pick = segment_at_stutter(k.t);
        // The shared canvas may still hold the display or notice of the row before. Forcing a
        // redraw keeps a digest from depending on the order of the rows, and the expected 1 checks
        // that the draw was reported.
        invalidate_overlay();
        EXPECT_EQ(draw_overlay(c, *pick.base, k.t, clock), 1);
        if (k.hud) {
            // Fixed readings instead of measured ones, so the digest does not change with the
            // machine's speed. The error text is made up to bring the error line into the picture.
            hud_values v = {};
            v.show_time = k.t;
            v.section_name = clock.section ? clock.section->name : "";
            v.base = pick.base;
            v.shown = pick.show;
            v.fps = 60.0f;
            v.gpu_ms = 4.2f;
            v.budget_ms = 16.7f;
            v.fixed_scale = 1.0f;
            v.current_effect = find_effect(pick.base->effect);
            v.timeline_error = "timeline: line 12: unknown keyword 'sgment'";
            draw_hud(c, v);
        }
        // Comes after the display, so that a row with both would have the notice on top.
        if (k.notice) draw_notice(c, find_effect(k.notice), k.late, 0);
        // Hashes four bytes a pixel, alpha included, so a change in transparency alone also shows.
        // The size is widened before multiplying.
        uint64_t d = fnv1a(c->px, size_t(c->w) * c->h * 4);
        if (dir) {
            dump(c, dir, k.name);
            std::printf("    {\"%s\", ..., 0x%016" PRIx64 "ull},\n", k.name, d);
        }
        // A mismatch does not stop the loop, so one run reports and dumps every changed picture.
        // The value is printed in hex to match the table.
        EXPECT_EQ(d, k.digest) << "0x" << std::hex << d;
    }
    canvas_free(c);
}

}  // namespace
