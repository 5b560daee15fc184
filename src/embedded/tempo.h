// The tempo of the embedded soundtrack: the grid its synthesizer writes the music on and every part of the
// show keys to (the timeline's bars, the scenes' clocks and, through the shader assembly, the programs).
#pragma once

constexpr double FIRST_BEAT = 1.4777;                   // show time of bar 0, beat 0, in seconds
constexpr double SECONDS_PER_BAR = 1.7143469409621772;  // one bar of four beats, about 140 BPM
