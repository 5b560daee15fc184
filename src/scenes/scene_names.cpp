// The six 2D scenes' names and the lookup by name.
#include "scenes/scene_names.h"
#include <cstring>

const char* const scene_names[SCENE_COUNT] = {"title", "greets", "outro", "prism", "points", "anagram"};

int find_scene(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < SCENE_COUNT; i++)
        if (std::strcmp(scene_names[i], name) == 0) return i;
    return -1;
}
