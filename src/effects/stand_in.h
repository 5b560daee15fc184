// Stand-in programs for effect sources that are not written yet: a small pastel pattern with the effect's
// uniforms, so that the start-up and the composition run. A real source of the same name replaces it.
#pragma once

// Adds a stand-in source for every effect program or show program missing from shader_sources, and logs
// each one. Call after the sources are loaded and before the builds.
void add_stand_ins();

// The names that got a stand-in, ended by null.
const char* const* stand_in_names();

// Forgets the list (the rows go when the source table is filled again).
void forget_stand_ins();
