// The six 2D scenes' entries and canvases, by scene_id.
#include "scenes/scene_table.h"
#include "scenes/anagram.h"
#include "scenes/greets.h"
#include "scenes/outro.h"
#include "scenes/points.h"
#include "scenes/prism.h"
#include "scenes/title.h"

const scene_desc scene_table[SCENE_COUNT] = {
    /* SCENE_TITLE */ {scene_title, &scene_canvas, 7.0f},
    /* SCENE_GREETS */ {scene_greets, &scene_canvas, 7.0f},
    /* SCENE_OUTRO */ {scene_outro, &scene_canvas, 60.0f},
    /* SCENE_PRISM */ {scene_prism, &prism_canvas, 16.0f},
    /* SCENE_POINTS */ {scene_points, &scene_canvas, 12.0f},
    /* SCENE_ANAGRAM */ {scene_anagram, &scene_canvas, 4.0f},
};
