/*
 * Holds the fixed description of every effect and, beside it, the state that changes while the
 * program runs: switched off, tuned scale, low quality, the one late effect and the substitute. An
 * effect's number is its row in the table and indexes the state arrays too. Changes to what is
 * switched off or late go through setters that choose the substitute again, so substitute_effect
 * only reads a stored number. The state functions accept any number, while the key, title and
 * description getters need a valid one.
 */
#include "effects/effect_table.h"
#include <cstring>

// key, program, show program, scale, sim w, sim h, steps, every frame, progressive, logo, title, description,
// then the traits: lobby sign, bake, background build, low-quality variant, holds before start, message lane,
// pre-roll frames
const effect_desc effect_table[EFFECT_COUNT] = {
    {"kifs", "kifs", nullptr, 0.75f, 0, 0, 0, false, false, false, "KIFS CRYSTAL",
     "kaleidoscopic IFS \u00b7 sphere traced \u00b7 8 folds", false, false, false, false, false, false, 0},
    {"pt", "pt", "pt_show", 1.0f, 0, 0, 0, false, true, false, "PATH TRACER",
     "monte carlo \u00b7 1 sample per pixel per frame", false, false, false, false, true, false, 0},
    {"cloud", "cloud", nullptr, 0.5f, 0, 0, 0, false, false, false, "VOLUMETRIC CLOUDS",
     "fbm density \u00b7 front-to-back raymarch", false, false, false, false, false, false, 0},
    {"text", "text", nullptr, 1.0f, 0, 0, 0, false, false, false, "TEXT MODE",
     "one ray per character cell \u00b7 5\u00d75 glyphs", false, false, false, false, false, false, 0},
    {"rd", "rd", "rd_show", 1.0f, 960, 540, 12, false, false, false, "REACTION-DIFFUSION",
     "gray-scott \u00b7 12 sim steps per frame", false, false, false, false, false, true, 240},
    {"lp", "lp", "lp_show", 1.0f, 1280, 720, 1, false, false, false, "LIGHT PAINTING",
     "feedback buffer \u00b7 8 lights \u00b7 swirl and decay", false, false, false, false, false, false, 240},
    {"meta", "meta", nullptr, 0.85f, 0, 0, 0, false, false, false, "METABALLS",
     "7-sphere smooth union \u00b7 fake subsurface", false, false, false, false, false, false, 0},
    {"tun", "tun", nullptr, 1.0f, 0, 0, 0, false, false, false, "NEON TUNNEL",
     "hex tunnel \u00b7 glow gathered along the ray", false, false, false, false, false, false, 0},
    {"sdf", "sdf", nullptr, 0.75f, 0, 0, 0, false, false, false, "PASTEL SCULPTURE",
     "sdf still life \u00b7 soft shadows \u00b7 gouache bands", false, false, false, false, false, false, 0},
    {"kal", "kal", "kal_show", 1.0f, 1280, 720, 1, false, false, false, "KALEIDOSCOPE",
     "6-fold mirror feedback \u00b7 a ring on every kick", false, false, false, false, false, false, 300},
    {"part", "part", nullptr, 1.0f, 0, 0, 0, false, false, false, "PARTICLE FIELD",
     "14 depth layers of bokeh \u00b7 one fragment shader", false, false, false, false, false, false, 0},
    {"vantora", "vantora", nullptr, 0.75f, 0, 0, 0, false, false, true, "VANTORA",
     "kifs crystal into menger letters", false, false, false, false, false, false, 0},
    {"vox", "vox", "vox_show", 1.0f, 320, 180, 1, true, false, false, "VGA VOXELS",
     "heightfield \u00b7 320\u00d7180 \u00b7 16 colours \u00b7 bayer dither", false, false, false, false, false, false, 0},
    {"hwy", "hwy", nullptr, 0.75f, 0, 0, 0, false, false, false, "DESERT HIGHWAY",
     "baked dunes \u00b7 analytic city \u00b7 rooms behind the windows \u00b7 wet asphalt", false, true, true, true, true, false, 0},
    {"iri", "iri", nullptr, 0.75f, 0, 0, 0, false, false, false, "IRIDESCENT CHROME",
     "liquid chrome \u00b7 thin-film interference \u00b7 3 wavelengths", false, false, false, false, false, false, 0},
    {"rays", "rays", nullptr, 0.75f, 0, 0, 0, false, false, false, "GOD RAYS",
     "48 fog samples \u00b7 analytic lattice shadow \u00b7 henyey-greenstein", false, false, false, false, false, false, 0},
    {"kifsin", "kifsin", nullptr, 0.75f, 0, 0, 0, false, false, false, "CRYSTAL INTERIOR",
     "menger ifs \u00b7 6-unit cells \u00b7 a corridor labyrinth", false, false, false, false, false, false, 0},
    {"lobby", "lobby", nullptr, 0.85f, 0, 0, 0, false, false, false, "HOTEL LOBBY",
     "sdf interior \u00b7 one mirror bounce \u00b7 the lift", true, false, false, true, true, false, 0},
    {"mosh", "mosh", "mosh_show", 1.0f, 960, 540, 1, false, false, false, "DATAMOSH",
     "no keyframes", false, false, false, false, false, false, 0},
    {"bulb", "bulb", nullptr, 0.75f, 0, 0, 0, false, false, false, "MANDELBULB",
     "power-8 distance estimator \u00b7 orbit traps \u00b7 6 iterations", false, false, false, false, false, false, 0},
};

static bool switched_off[EFFECT_COUNT];
// Separate from the scale in the table. The ones are written out because elements left out of the
// list would start at 0, so the list must grow with EFFECT_COUNT.
static float tuned_scale[EFFECT_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
static bool lowq_active[EFFECT_COUNT];
// One number, so at most one effect is late at a time; -1 means none.
static int late = -1;
static int substitute = 0;

// Numbers are compared as unsigned, so negative ones fall outside the table too.
static bool valid(int n) { return (unsigned)n < (unsigned)EFFECT_COUNT; }

int effect_count() { return EFFECT_COUNT; }

// Compares the short key exactly, case included, not the title: "hwy" gives 13, "HWY" gives -1. A
// null key also gives -1.
int find_effect(const char* key)
{
    if (!key) return -1;
    for (int i = 0; i < EFFECT_COUNT; i++)
        if (std::strcmp(effect_table[i].key, key) == 0) return i;
    return -1;
}

// The caller passes a pointer to a bool member, so one loop serves every trait. With
// &effect_desc::bake it gives 13 (hwy), with &effect_desc::uses_lobby_sign 17 (lobby). Where
// several rows have the trait, the lowest number wins.
int first_effect_with(bool effect_desc::*trait)
{
    for (int i = 0; i < EFFECT_COUNT; i++)
        if (effect_table[i].*trait) return i;
    return -1;
}

// These three index the table directly, so a -1 from a search must be caught before the call.
const char* effect_key(int n) { return effect_table[n].key; }
const char* effect_title(int n) { return effect_table[n].title; }
const char* effect_description(int n) { return effect_table[n].description; }

// A number outside the table answers false, so false alone does not prove that the effect exists.
bool is_switched_off(int n) { return valid(n) && switched_off[n]; }

void switch_off(int n)
{
    if (!valid(n)) return;
    // The flag must be set before the new choice, which reads it. Switching off tun (7) with
    // nothing late and cloud still on makes cloud (2) the substitute.
    switched_off[n] = true;
    pick_substitute();
}

// An unknown number gets 1, the factor that leaves a size unchanged.
float effect_scale(int n) { return valid(n) ? tuned_scale[n] : 1.0f; }

void set_effect_scale(int n, float factor)
{
    if (valid(n)) tuned_scale[n] = factor;
}

bool is_progressive(int n) { return valid(n) && effect_table[n].progressive; }
bool is_lowq(int n) { return valid(n) && lowq_active[n]; }

void set_lowq(int n, bool on)
{
    if (valid(n)) lowq_active[n] = on;
}

int late_effect() { return late; }

void set_late_effect(int n)
{
    // Any number outside the table clears the late effect; the start-up code passes -1 once the
    // background build has landed. The effect that was late can then be chosen as substitute
    // again.
    late = valid(n) ? n : -1;
    pick_substitute();
}

// The test for n >= 0 matters while nothing is late: late is then -1, and is_late(-1) would
// otherwise be true.
bool is_late(int n) { return n >= 0 && n == late; }
bool late_pending() { return late >= 0; }
int substitute_effect() { return substitute; }

// Takes the first candidate that is neither switched off nor late, in the order of the list rather
// than of the table. With everything available that is tun (7).
void pick_substitute()
{
    static const char* const candidates[] = {"tun", "cloud", "kifs", "meta"};
    // Stays 0 when no candidate qualifies, so the result is a table number in every case.
    substitute = 0;
    for (const char* key : candidates) {
        int n = find_effect(key);
        // The lookup result is tested first, because a key absent from the table gives -1, which
        // must not index switched_off.
        if (n >= 0 && !switched_off[n] && n != late) {
            substitute = n;
            return;
        }
    }
}

void effect_state_reset()
{
    for (int i = 0; i < EFFECT_COUNT; i++) {
        switched_off[i] = false;
        tuned_scale[i] = 1.0f;
        lowq_active[i] = false;
    }
    late = -1;
    // Back to the starting value 0, without a new choice: tun becomes the substitute only when
    // switch_off, set_late_effect or pick_substitute next runs.
    substitute = 0;
}
