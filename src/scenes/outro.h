// The outro scene: pastel bubbles grow in on paper, the title slides up in two inks and three lines
// type themselves in with a scrambling typewriter.
#pragma once
#include "scenes/scene.h"

enum { OUTRO_MAX_BUBBLES = 260, OUTRO_ATTEMPTS = 4000, OUTRO_LINE_MAX = 63 };

struct outro_bubble {
    float x, y, r, delay;
    rgba colour;
};

// Draws the outro scene into the 960x540 scene canvas.
void scene_outro(canvas* c, float seconds, float span, const scene_clock* clock);

// One centred typewriter line at local time d in bars.
void type_line(canvas* c, int font, float size, const char* text, float y, float d, const scene_clock* clock);

// The display text of a typewriter line at local time d (bars); out holds at least 64 bytes. 0 when nothing shows.
int type_line_text(const char* text, float d, char* out);

// The packed bubbles (built on first use) and their count.
const outro_bubble* outro_bubbles(int* count);
