// Inside the drawing module only: what the glyph rasteriser keeps beside each loaded font's
// bitmaps (made when a font is loaded, freed with it).
#pragma once

// Builds the rasteriser's data of every glyph of a loaded slot.
void glyph_extras_build(int slot);
// Frees it (a slot never built is allowed).
void glyph_extras_release(int slot);
