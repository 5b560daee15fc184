// The twenty GPU effects: the fixed table and the per-effect run state.
#pragma once

enum { EFFECT_COUNT = 20 };

struct effect_desc {
    const char* key;           // name in the timeline, the logs and GX_HANG
    const char* program;       // main program source name
    const char* show_program;  // second pass turning the state into the picture, or null
    float scale;               // fixed resolution factor, applied before the tuned one
    int sim_width, sim_height; // simulation state size; 0 means none
    int sim_steps;             // simulation steps per 1/60-second frame (0 without a state)
    bool every_frame;          // first pass runs once per drawn frame, no catch-up
    bool progressive;          // samples accumulate over frames; never tuned
    bool uses_logo;            // the logo texture is bound to unit 0
    const char* title;         // upper-case title (UTF-8)
    const char* description;   // one-line description (UTF-8)
    // Traits: what the code decides by, in place of the key.
    bool uses_lobby_sign;      // the lobby sign texture is bound to unit 0
    bool bake;                 // its program also bakes a terrain (with BAKE) at start-up; drawn with the
                               // baked terrain on unit 0 and the sign atlas as X on unit 2
    bool background_build;     // compiled in the background while the show plays, where the driver can
    bool lowq_variant;         // its program has a low-quality branch (LOWQ) the tuning may switch to
    bool holds_before_start;   // its clock stays at 0 before the segment starts (choreographed or accumulating)
    bool message_lane;         // the extras write a message inside a lane of the state (shaders/rd_message.glsl)
    int pre_roll_frames;       // simulation frames run during the warm-up, so that it appears developed
};

extern const effect_desc effect_table[EFFECT_COUNT];

// 20.
int effect_count();
// The row number of the exact, case-sensitive key, or -1 (also for null).
int find_effect(const char* key);
// The first row that has the trait (a bool field, e.g. &effect_desc::bake), or -1.
int first_effect_with(bool effect_desc::*trait);
// The row's key, title and description (n must be a valid number).
const char* effect_key(int n);
const char* effect_title(int n);
const char* effect_description(int n);
// Whether the effect is switched off for this run; false outside 0..19.
bool is_switched_off(int n);
// Switches the effect off for the rest of the run and picks the substitute; ignores numbers outside 0..19.
void switch_off(int n);
// The tuned resolution factor; 1.0 outside 0..19.
float effect_scale(int n);
// Stores the tuned factor for 0..19, ignores other numbers.
void set_effect_scale(int n, float factor);
// The progressive flag of the row; false outside 0..19.
bool is_progressive(int n);
// Whether the low-quality variant is in use; false outside 0..19.
bool is_lowq(int n);
// Marks the low-quality variant in use for 0..19.
void set_lowq(int n, bool on);
// The effect still compiling in the background, or -1.
int late_effect();
// Records the background build's effect (-1 when it ended) and picks the substitute again.
void set_late_effect(int n);
// True when n >= 0 and n is the late effect.
bool is_late(int n);
// True while a background build is pending.
bool late_pending();
// What is drawn in place of a switched-off or late effect.
int substitute_effect();
// Recomputes the substitute: the first of tun, cloud, kifs, meta that is neither off nor late, else 0.
void pick_substitute();
// Returns every effect to its initial run state (for tests).
void effect_state_reset();
