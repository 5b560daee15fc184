// The 2D scenes by scene_id: the entry that paints each, the canvas it paints, and its span in the embedded
// show. Their names are in scene_names.h.
#pragma once
#include "scenes/scene.h"
#include "scenes/scene_names.h"

struct scene_desc {
    scene_entry entry;     // repaints the canvas for one moment of the scene
    canvas** target;       // the long-lived canvas it paints: &scene_canvas, or &prism_canvas for the prism's ink
    float show_span_bars;  // span of its segment in the embedded show (t0 included), bars
};

// The scenes by scene_id.
extern const scene_desc scene_table[SCENE_COUNT];
