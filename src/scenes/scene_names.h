// The 2D scenes' names and numbers, apart from their entries (scene_table.h), so that a reader of names (the
// timeline parser) includes no drawing code.
#pragma once

enum scene_id { SCENE_TITLE, SCENE_GREETS, SCENE_OUTRO, SCENE_PRISM, SCENE_POINTS, SCENE_ANAGRAM, SCENE_COUNT };

// The name of each scene in the timeline and the tools, by scene_id.
extern const char* const scene_names[SCENE_COUNT];

// The scene_id of the exact, case-sensitive name, or -1 (also for null).
int find_scene(const char* name);
