#version 330 core
#include "header.glsl"
#include "crystal.glsl"
// The crystal becomes the group's name: the kifs crystal in its first form morphs into the letters of
// the logo texture on P, extruded into slabs, and Menger holes grow through them.

const vec2 LOGO_SIZE = vec2(8.4, 2.1);     // world units spanned by the logo texture
const float LOGO_TEXELS = 1024.0;
const float LOGO_RANGE = 64.0;             // texels from value 0 to 1 of the distance image
const float SLAB = 0.3;                    // half depth of the letters
const float CRYSTAL_SIZE = 1.2;
const float HOLE_SCALE = 4.5;
const int HOLE_LEVELS = 3;
const int STEPS = 150;
const float FAR = 20.0;
const float STEP_SCALE = 0.9;
const float HIT = 0.0005;                  // hit below HIT * t
const vec3 LIGHT = vec3(0.5, 0.75, 0.6);
const int SHADOW_STEPS = 24;
const float FOG_CENTRE = 7.0;
const float VIGNETTE = 0.35;

float trap;   // orbit trap of the latest crystal evaluation

// The crystal's first form at time t, its first fold angle swaying.
kifs_form first_form(float t) {
    kifs_form f = kifs_keyframe(0);
    f.angle1 += 0.08 * sin(0.7 * t);
    return kifs_turns(f, t);
}

// The crystal 1.2 times the size of the kifs crystal.
float crystal(vec3 p, kifs_form f) {
    return kifs_crystal(kifs_turn(p / CRYSTAL_SIZE, f, 0.0), f, trap) * CRYSTAL_SIZE;
}

// Signed distance to the letter outlines in the plane z = 0, from the logo's distance image.
float letters_2d(vec2 q) {
    vec2 half_size = 0.5 * LOGO_SIZE;
    vec2 coord = clamp(q / LOGO_SIZE + 0.5, 0.0, 1.0);
    float texel = texture(P, coord).r;
    float outside = length(max(abs(q) - half_size, 0.0));
    return (texel - 0.5) * (LOGO_RANGE / LOGO_TEXELS * LOGO_SIZE.x) + outside;
}

// The letters extruded into a slab.
float letters_solid(vec3 p) {
    vec2 w = vec2(letters_2d(p.xy), abs(p.z) - SLAB);
    return length(max(w, 0.0)) + min(max(w.x, w.y), 0.0);
}

// Distance to the Menger cross pattern of three levels, drifting with t; negative inside the holes.
float menger_holes(vec3 p, float t) {
    p += vec3(0.04 * t, 0.0, 0.03 * t);
    float d = 1e9;
    float s = HOLE_SCALE;
    for (int i = min(F, 0); i < HOLE_LEVELS; ++i) {
        vec3 a = mod(p * s, 2.0) - 1.0;
        vec3 r = abs(1.0 - 3.0 * abs(a));
        float cross = min(max(r.x, r.y), min(max(r.y, r.z), max(r.z, r.x))) - 1.0;
        d = min(d, -cross / s / 3.0);
        s *= 3.0;
    }
    return d;
}

// The letters with the holes carved, which grow from nothing as holes goes from 0 to 1.
float letters(vec3 p, float t, float holes) {
    return max(letters_solid(p), -(menger_holes(p, t) + (1.0 - holes) * 0.4));
}

// The morph: crystal at e = 0, letters at e = 1, a twisted shrunken blend between; bulge is sin(pi e).
float scene(vec3 p, float t, kifs_form f, float e, float bulge, float holes) {
    p.yz = rot(bulge * 0.3 * p.x) * p.yz;
    float c = crystal(p, f);
    if (e <= 0.0) return c;
    return mix(c, letters(p, t, holes), e) * (1.0 - 0.35 * bulge);
}

// One pastel per letter of the seven, shifting a little with height.
vec3 letter_colour(vec3 p) {
    return pastel(floor((p.x / LOGO_SIZE.x + 0.5) * 7.0) / 7.0 + 0.05 + 0.05 * p.y);
}

void main() {
    vec2 uv = centred_uv();
    float e = smoothstep(0.0, 1.0, clamp(U.x, 0.0, 1.0));
    float s = 0.35 * (1.0 - e) + 0.12;
    vec3 eye = vec3(3.0 * s * sin(0.23 * T), 0.35 * sin(0.17 * T), 11.5 - 1.2 * U.z - 0.3 * M.y);
    vec3 ray = camera_ray(uv, eye, vec3(0.0), KIFS_FOCAL);

    trace tr = trace_ray(eye, ray, 0.0, FAR, STEPS);
    tr.hit_abs = 0.0;
    tr.hit_rel = HIT;
    tr.step_scale = STEP_SCALE;
    trace_shadow(tr, normalize(LIGHT), SHADOW_STEPS, 8.0, 6.0);
    trace_occlusion(tr, 5, 0.03, 0.6);
    float hit_trap = 0.0;
    kifs_form form = first_form(T);
    float bulge = sin(PI * e);
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        float d = scene(trace_point(tr), T, form, e, bulge, U.y);
        if (tr.job == TRACE_MARCH) hit_trap = trap;
        trace_feed(tr, d);
    }

    vec3 background = kifs_background(uv, M);
    vec3 c = background;
    if (tr.hit) {
        vec3 base = mix(kifs_base(hit_trap, tr.p, T), letter_colour(tr.p), e);
        c = kifs_surface(base, tr.n, ray, normalize(LIGHT), tr.shadow, trace_occlusion_value(tr, 4.0), M);
        c = kifs_fog(c, background, tr.t, FOG_CENTRE);
    }
    c += kifs_glow(tr.march_steps, STEPS, M);
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
