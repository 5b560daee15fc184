#version 330 core
#include "header.glsl"
// Metaballs: seven balls joined by a smooth union, coloured by their nearest balls, with light scattered
// through the thin parts.

const int BALLS = 7;
const float SMOOTH = 0.75;
const int STEPS = 90;
const float HIT = 0.001;
const float FAR = 12.0;
const float FOCAL = 1.6;
const vec3 LIGHT = vec3(-0.4, 0.8, 0.3);
const int PROBES = 5;
const float PROBE_SPACING = 0.12;
const float VIGNETTE = 0.3;

vec3 centres[BALLS];
float radii[BALLS];

vec3 ball_colour(int i) {
    if (i == 0) return PINK;
    if (i == 1) return SKY;
    if (i == 2) return MINT;
    if (i == 3) return BUTTER;
    if (i == 4) return LILAC;
    if (i == 5) return PEACH;
    return BLUE;
}

// Places the balls for time t; radii pulse with the kick.
void place_balls(float t, float kick) {
    for (int i = min(F, 0); i < BALLS; ++i) {
        float fi = float(i);
        centres[i] = vec3(1.35 * sin(t * (0.41 + 0.07 * fi) + 2.1 * fi),
                          0.85 * sin(t * (0.33 + 0.05 * fi) + 1.3 * fi),
                          0.9 * cos(t * (0.37 + 0.04 * fi) + 0.7 * fi));
        radii[i] = (0.52 + 0.12 * sin(0.9 * t + 1.7 * fi)) * (1.0 + 0.03 * kick);
    }
}

// Polynomial smooth minimum.
float smooth_min(float a, float b, float k) {
    float h = max(k - abs(a - b), 0.0) / k;
    return min(a, b) - h * h * k * 0.25;
}

float scene(vec3 p) {
    float d = 1e9;
    for (int i = min(F, 0); i < BALLS; ++i) d = smooth_min(d, length(p - centres[i]) - radii[i], SMOOTH);
    return d;
}

// The ball colours averaged with weights falling off with the distance to each ball.
vec3 surface_colour(vec3 p) {
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = min(F, 0); i < BALLS; ++i) {
        float w = exp(-6.0 * max(length(p - centres[i]) - radii[i], 0.0));
        sum += w * ball_colour(i);
        weight += w;
    }
    return sum / weight;
}

vec3 background(vec2 uv, float closest) {
    vec3 c = mix(INK, mix(INK, ROSE, 0.22), smoothstep(-0.7, 0.9, uv.y));
    c += LILAC * 0.12 * exp(-5.0 * dot(uv, uv));
    return c + ROSE * exp(-6.0 * closest) * 0.25;
}

vec3 shade(vec3 p, vec3 n, vec3 ray, float thickness) {
    vec3 base = surface_colour(p);
    vec3 l = normalize(LIGHT);
    float diffuse = max(dot(n, l), 0.0);
    float back = max(dot(-n, l), 0.0);
    float scatter = clamp(0.9 * thickness, 0.0, 1.0) * (0.45 + 0.55 * back) * (1.1 + 0.5 * M.z);
    vec3 c = base * (0.12 + 0.7 * diffuse);
    c += mix(base, ROSE, 0.55) * scatter * 0.5;
    c += SKY * 0.18 * max(-n.y, 0.0);
    c += PAPER * pow(max(dot(reflect(ray, n), l), 0.0), 40.0) * 0.7;
    c += mix(base, PAPER, 0.5) * pow(1.0 - max(dot(n, -ray), 0.0), 4.0) * 0.45;
    return c;
}

void main() {
    vec2 uv = centred_uv();
    place_balls(T, M.y);
    float angle = 0.13 * T;
    vec3 eye = vec3(4.6 * sin(angle), 0.6, 4.6 * cos(angle));
    vec3 ray = camera_ray(uv, eye, vec3(0.0), FOCAL);

    // The thickness probe walks inwards from the surface: occlusion taps at negative spacing.
    trace tr = trace_ray(eye, ray, 0.0, FAR, STEPS);
    tr.hit_abs = HIT;
    trace_occlusion(tr, PROBES, -PROBE_SPACING, 1.0);
    float closest = 1e9;
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        float d = scene(trace_point(tr));
        if (tr.job == TRACE_MARCH) closest = min(closest, d);
        trace_feed(tr, d);
    }
    vec3 c = tr.hit ? shade(tr.p, tr.n, ray, -tr.occlusion_sum) : background(uv, closest);
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
