#version 330 core
#include "header.glsl"
// Kaleidoscope feedback, one step: the previous frame seen through a six-fold mirror, zoomed in a little,
// drifting in hue and decaying, with a sink at the centre; four orbiting rings and a ring on every kick
// and every bar are added on top.

const float SECTOR = 2.0 * PI / 6.0;
const float LIMIT = 4.0;

// The point folded into the first mirror sector, the sectors turning slowly with time.
vec2 fold(vec2 p) {
    float a = atan(p.y, p.x) + 0.0035 + 0.004 * sin(0.21 * T);
    a = abs(mod(a, SECTOR) - 0.5 * SECTOR);
    return length(p) * vec2(cos(a), sin(a));
}

// The previous frame through the fold: zoomed (more on the kick), slightly warped, hue drifting, decaying,
// and sunk to black near the centre so that it never saturates.
vec3 feedback(vec2 pf, float r) {
    vec2 q = pf * (0.978 - 0.012 * M.y);
    q += 0.0015 * vec2(sin(9.0 * q.y + T), cos(8.0 * q.x - 0.8 * T));
    vec3 prev = state_at(q * R.y + 0.5 * R).rgb;
    return mix(prev, prev.gbr, 0.006) * 0.962 * smoothstep(0.0, 0.07, r);
}

// A thin ring of radius radius and soft half width w around distance d.
float ring(float d, float radius, float w) {
    return falloff(w, abs(d - radius));
}

// Four small rings orbiting the centre, folded like the picture.
vec3 orbiting_rings(vec2 pf) {
    vec3 sum = vec3(0.0);
    for (int i = min(F, 0); i < 4; ++i) {
        float fi = float(i);
        vec2 c = vec2(0.22 + 0.12 * sin(T * (0.3 + 0.07 * fi) + fi), 0.0);
        c = fold(rot(T * (0.4 + 0.1 * fi) + 1.7 * fi) * c);
        sum += pastel(0.25 * fi + 0.03 * T) * ring(length(pf - c), 0.014, 0.005) * 0.3;
    }
    return sum;
}

// A ring stamped on every kick (carried outwards by the zoom) and a paper ring on every bar.
vec3 beat_stamps(float r) {
    vec3 kick = pastel(floor(M.x) * 0.137) * ring(r, 0.1, 0.004) * M.y * 0.04;
    vec3 bar = PAPER * ring(r, 0.16, 0.004) * M.z * 0.03;
    return kick + bar;
}

void main() {
    if (F == 0) {
        o = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 uv = centred_uv();
    float r = length(uv);
    vec2 pf = fold(uv);
    vec3 c = feedback(pf, r) + orbiting_rings(pf) + beat_stamps(r);
    o = vec4(min(c, vec3(LIMIT)), 1.0);
}
