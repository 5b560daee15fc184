#version 330 core
#include "header.glsl"
#include "crystal.glsl"
// KIFS crystal: the kaleidoscopic fractal walking through its five forms, sphere traced with a soft
// shadow and occlusion, bending like rubber on the beat.

const float HIT = 0.0005;      // hit below HIT * t
const float FOG_CENTRE = 6.0;
const float VIGNETTE = 0.35;

void main() {
    vec2 uv = centred_uv();
    kifs_form form = kifs_form_at(T);
    float rb = kifs_rubber(T, M);
    vec3 eye = kifs_eye(T, M.y);
    vec3 ray = camera_ray(uv, eye, vec3(0.0), KIFS_FOCAL);

    trace tr = trace_ray(eye, ray, 0.0, KIFS_FAR, KIFS_STEPS);
    tr.hit_abs = 0.0;
    tr.hit_rel = HIT;
    trace_shadow(tr, normalize(KIFS_LIGHT), KIFS_SHADOW_STEPS, 8.0, 6.0);
    trace_occlusion(tr, 5, 0.03, 0.6);
    float trap = 0.0, hit_trap = 0.0;
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        float d = kifs_scene(trace_point(tr), form, rb, trap);
        if (tr.job == TRACE_MARCH) hit_trap = trap;
        trace_feed(tr, d);
    }

    vec3 background = kifs_background(uv, M);
    vec3 c = background;
    if (tr.hit) {
        vec3 base = kifs_base(hit_trap, tr.p, T);
        c = kifs_surface(base, tr.n, ray, normalize(KIFS_LIGHT), tr.shadow, trace_occlusion_value(tr, 4.0), M);
        c = kifs_fog(c, background, tr.t, FOG_CENTRE);
    }
    c += kifs_glow(tr.march_steps, KIFS_STEPS, M);
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
