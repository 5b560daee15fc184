// The 2D scenes by name: the entry that paints each, the canvas it paints, and its span in the embedded show.
// The names sit apart from the entries so that a reader of names (the timeline parser) needs no drawing code.
#pragma once
#include "scenes/scene.h"

enum scene_id { SCENE_TITLE, SCENE_GREETS, SCENE_OUTRO, SCENE_PRISM, SCENE_POINTS, SCENE_ANAGRAM, SCENE_COUNT };

// The name of each scene in the timeline and the tools, by scene_id.
extern const char* const scene_names[SCENE_COUNT];

// The scene_id of the exact, case-sensitive name, or -1 (also for null).
int find_scene(const char* name);

struct scene_desc {
    scene_entry entry;     // repaints the canvas for one moment of the scene
    canvas** target;       // the long-lived canvas it paints: &scene_canvas, or &prism_canvas for the prism's ink
    float show_span_bars;  // span of its segment in the embedded show (t0 included), bars
};

// The scenes by scene_id.
extern const scene_desc scene_table[SCENE_COUNT];
