// The layout sweep of overlay_render: steps through the whole show and reports every moment where two
// pieces of the overlay (the effect label, the words, and the notice over an effect switched off or still
// loading) cover the same place.
#pragma once

// Sweeps the live timeline from 0 to its end at fps frames a second; prints one line per run of frames in
// which the same two pieces overlap, and a closing line (which counts the frames with the notice, when
// any had it). Returns the number of such runs (0: clean).
int sweep_collisions(double fps);
