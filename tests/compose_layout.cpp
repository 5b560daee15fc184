// The layout of the embedded show: no two overlay elements (the label, the words) cover the same
// pixels at any frame at 30 frames a second; and the check itself finds a clash where there is one.
#include "compose/overlay.h"
#include "draw/font.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {

// Every frame of the live timeline at 30 frames a second with a clash, as text; empty when none.
std::string clashes_of_show()
{
    std::string found;
    const long frames = (long)(live_timeline.end_seconds * 30.0);
    for (long f = 0; f < frames; ++f) {
        const double t = (double)f / 30.0;
        const segment* s = segment_at_stutter(t).base;
        overlay_clash c[4];
        const int n = overlay_clashes(*s, t, music_clock_at(t), c, 4);
        for (int i = 0; i < n && i < 4; ++i) {
            char line[160];
            std::snprintf(line, sizeof line, "%.3f s, segment %d: elements %d and %d share %ld pixels\n", t, s->index,
                          c[i].a, c[i].b, c[i].pixels);
            found += line;
        }
        if (n < 0) return "out of memory";
    }
    return found;
}

TEST(OverlayLayout, NoTwoElementsOfTheShowOverlap)
{
    ASSERT_EQ(fonts_init(), 0);
    size_t size = 0;
    const char* text = (const char*)find_embedded("timeline.txt", &size);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(apply_timeline_text(text), 0) << timeline_error;
    EXPECT_EQ(clashes_of_show(), "");
}

TEST(OverlayLayout, AVerseUnderAnAlertIsFound)
{
    ASSERT_EQ(fonts_init(), 0);
    ASSERT_EQ(apply_timeline_text("section 0 a kick=0 energy=0\nend 20\nseg 0 kifs label\nword 0.5 7 verse \"a line in a box\"\n"
                                  "word 2 0.2 alert \"AI ALERT\"\n"),
              0)
        << timeline_error;
    const double t = FIRST_BEAT + 2.1 * SECONDS_PER_BEAT;
    overlay_clash c[4];
    const int n = overlay_clashes(*segment_at_stutter(t).base, t, music_clock_at(t), c, 4);
    long verse_and_alert = 0;
    for (int i = 0; i < n && i < 4; ++i)
        if (c[i].a == 0 && c[i].b == 1) verse_and_alert = c[i].pixels;
    EXPECT_GT(verse_and_alert, 1000) << n << " clashes";
}

}  // namespace
