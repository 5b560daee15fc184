// The GPU objects of the effects: each effect's linked programs and simulation state, the three shared
// programs (post, prism, xfade) and the textures the layers and the post pass read. Made once by the
// GPU start-up (effect_startup.h) and kept to the end of the process. Main thread only (GL).
#pragma once
#include "effects/effect_table.h"
#include "gpu/gl.h"
#include "gpu/shader.h"

// One effect's programs and state.
struct effect_gpu {
    effect_uniforms main;    // the main program (the only pass, the simulation step, the accumulation step)
    effect_uniforms show;    // the second pass that turns the state into the picture, program 0 without one
    effect_uniforms quiet;   // the simulation step built with WITHOUT_EXTRAS, for runs without extras (the
                             // pre-roll), where its source has such code; program 0 where not built
    render_target sim[2];    // simulation state: [0] current, [1] next (sim_width x sim_height, RGBA32F)
    int sim_frame;           // simulation steps done so far (F)
};

extern effect_gpu effect_gpu_state[EFFECT_COUNT];

// The shared programs: the post pass, the risograph print of the prism scene, the transition mixer.
extern effect_uniforms post_program, prism_program, xfade_program;

// The transition mixer made once per kind (index 1 to 6) with XFADE_KIND set, so that a pass runs only its
// kind's code (a software driver runs every branch of the general mixer); program 0 where not built.
enum { XFADE_KIND_COUNT = 6 };
extern effect_uniforms xfade_kind_programs[XFADE_KIND_COUNT + 1];

// The numbers of "hwy" and "lobby" (-1 before the GPU start-up or when absent).
extern int highway_effect, lobby_effect;

// Textures: the scene canvas (960x540), the prism ink (640x360), the overlay (1280x720), the logo
// distance image and the lobby sign (0 until made), the highway's baked terrain and sign atlas (0 until made).
extern GLuint scene_texture, ink_texture, overlay_texture, logo_texture, lobby_sign_texture;
extern GLuint terrain_texture, sign_atlas_texture;

// Makes the scene, ink and overlay textures (cleared) when they do not exist yet.
void make_layer_textures();

// Makes the two simulation targets of every effect with a simulation state that has none yet.
void make_simulation_targets();

// Builds the post, prism and xfade programs at once (blocking): for tests and tools that draw without the
// whole start-up. 0 when all three linked.
int build_shared_programs();

// Builds the one-kind mixers that are not built yet (blocking); 0 when all linked. A kind whose mixer did not
// build is drawn by the general one.
int build_xfade_kinds();

// Builds the quiet simulation steps not built yet (blocking): for each simulation whose step source leaves
// code out under WITHOUT_EXTRAS, so that a software driver, which runs every branch, skips it where the
// extras are all zero. 0 when all linked; a step whose quiet build failed runs its main program.
int build_quiet_steps();

// Builds one effect's main and show programs at once (blocking); 0 when they linked (for tests and tools).
int build_effect_programs(int effect);

// Forgets every program, state and texture record without any GL call (for tests between contexts).
void effect_gpu_forget();
