// A simulation state stepped the way the show steps it: two float targets used in turn (the current state
// is the input of each step, the next one its output), the step count passed as F, every step of one
// 1/60 s frame at that frame's time. For testing the simulation programs without the rest of the show.
#pragma once
#include "support/gl_program.h"
#include <vector>

struct sim_pair {
    render_target current, next;
    int frame;  // steps done so far (F of the next step)
};

// Two cleared targets of the size and format (GL_RGBA32F unless said otherwise), frame 0.
sim_pair make_sim_pair(int width, int height, GLint format = GL_RGBA32F);
void free_sim_pair(sim_pair* s);

// Replaces the current state by the RGBA floats (bottom row first), keeping the frame count.
void load_sim_state(sim_pair* s, const std::vector<float>& rgba);

// One step: the program reads the current state and writes the next; then they swap and frame grows by 1.
// T, M and U come from the draw record; its size, format, input and frame are the pair's own.
void step_sim(sim_pair* s, const test_program& p, const program_draw& d);

// Frames 1/60 s apart ending at time, steps_per_frame steps each, all steps of a frame at its time.
void run_sim_frames(sim_pair* s, const test_program& p, int frames, int steps_per_frame, float time,
                    const float* clock = nullptr, const float* extras = nullptr);

// The show program drawn over the current state at the size, read back as RGBA floats.
std::vector<float> show_sim(const sim_pair& s, const test_program& show, program_draw d);

// ---- a simulation effect developing from its start, as the show would draw it ----

// A steady test beat: beats at the show's tempo from time 0, a kick pulse on each, a bar pulse every four.
void test_clock(float time, float m[4]);

// One of the six effects that keep a state or accumulate ("kal", "lp", "rd", "mosh", "vox", "pt").
struct effect_run {
    const char* key;
    int state_width, state_height;  // the state size (the picture size for "pt")
    int picture_width, picture_height;
    float extras[4];                // U for every step and the show
};

// The show picture (RGBA floats, bottom row first) after frames 1/60 s frames from the effect's start at
// time 0 with the test clock: 12 steps a frame for "rd", 1 for the others, one sample a frame for "pt".
// Each program is built once per process; empty when a build failed.
std::vector<float> develop_effect(const effect_run& run, int frames);
