#version 330 core
#include "header.glsl"
// Pastel still life: a ball, a torus, a rounded box, a column and five small balls on a checkered
// ground, painted in three gouache bands with violet shadows and ink outlines. The kick launches the ball.

const int STEPS = 110;
const float HIT = 0.0006;           // hit below HIT * t
const float FAR = 30.0;
const float FOCAL = 1.9;
const vec3 LIGHT = vec3(-0.55, 0.75, 0.35);
const int SHADOW_STEPS = 48;
const float SHADOW_SHARPNESS = 10.0;
const float TOP = 2.7;              // nothing reaches higher (the ball's highest bounce: 2.61)
const float VIGNETTE = 0.28;

const float GROUND = 0.0;
const float BALL = 1.0;
const float TORUS = 2.0;
const float BOX = 3.0;
const float COLUMN = 4.0;
const float SMALL_BALL = 5.0;       // 5 + index
const int SMALL_BALLS = 5;

float material;    // material of the latest evaluation

float sd_torus(vec3 p, vec2 t) {
    return length(vec2(length(p.xz) - t.x, p.y)) - t.y;
}

float sd_round_box(vec3 p, vec3 b, float r) {
    vec3 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - r;
}

float sd_column(vec3 p, float r, float h) {
    vec2 d = vec2(length(p.xz) - r, abs(p.y - 0.5 * h) - 0.5 * h);
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0));
}

void take(inout float d, float candidate, float id) {
    if (candidate < d) {
        d = candidate;
        material = id;
    }
}

// What the scene's shapes do at this moment, worked out once per pixel.
vec3 ball_at;                 // the bouncing ball's centre
vec3 small_balls[SMALL_BALLS]; // centres of the circling balls
mat2 torus_spin, torus_tilt, box_spin;

void place_shapes() {
    ball_at = vec3(0.0, 1.0 + 0.55 * M.y * M.y + 0.06 * sin(1.7 * T), 0.0);
    torus_spin = rot(0.4 * T);
    torus_tilt = rot(0.9);
    box_spin = rot(0.3 * T + 0.4);
    for (int i = min(F, 0); i < SMALL_BALLS; ++i) {
        float a = 0.5 * T + 1.2566 * float(i);
        small_balls[i] = vec3(1.75 * cos(a), 0.28 + 0.12 * sin(1.3 * T + float(i)), 1.75 * sin(a));
    }
}

float scene(vec3 p) {
    material = GROUND;
    float d = p.y;
    take(d, length(p - ball_at) - 1.0, BALL);
    vec3 q = p - vec3(-2.3, 0.62, 0.5);
    q.xz = torus_spin * q.xz;
    q.xy = torus_tilt * q.xy;
    take(d, sd_torus(q, vec2(0.72, 0.26)), TORUS);
    q = p - vec3(2.25, 0.75, -0.2);
    q.xz = box_spin * q.xz;
    take(d, sd_round_box(q, vec3(0.55), 0.18), BOX);
    take(d, sd_column(p - vec3(-0.9, 0.0, -2.9), 0.42, 2.2), COLUMN);
    for (int i = min(F, 0); i < SMALL_BALLS; ++i) take(d, length(p - small_balls[i]) - 0.26, SMALL_BALL + float(i));
    return d;
}

vec3 material_colour(float id, vec3 p) {
    if (id == GROUND) {
        float check = mod(floor(p.x) + floor(p.z), 2.0);
        return mix(mix(PAPER, PEACH, 0.25), LILAC, 0.35 * check);
    }
    if (id == BALL) return ROSE;
    if (id == TORUS) return SKY;
    if (id == BOX) return MINT;
    if (id == COLUMN) return BUTTER;
    return pastel(0.17 * (id - SMALL_BALL) + 0.13 * floor(M.x / 4.0));
}

// Three gouache bands with soft edges.
float band(float x) {
    return (floor(3.0 * x) + smoothstep(0.35, 0.65, fract(3.0 * x))) / 3.0;
}

vec3 backdrop(vec3 ray) {
    return mix(mix(PAPER, PEACH, 0.3), mix(PAPER, SKY, 0.5), smoothstep(-0.1, 0.5, ray.y));
}

vec3 paint(float id, vec3 p, vec3 n, vec3 ray, float shadow, float occlusion) {
    vec3 base = material_colour(id, p);
    vec3 l = normalize(LIGHT);
    float lit = band(clamp(max(dot(n, l), 0.0) * smoothstep(0.0, 1.0, shadow), 0.0, 0.999));
    vec3 dark = mix(base, LILAC, 0.55) * 0.55;
    vec3 c = mix(dark, base, lit) * (0.75 + 0.25 * occlusion);
    float highlight = step(0.98, pow(max(dot(reflect(ray, n), l), 0.0), 24.0));
    if (lit > 0.66) c = mix(c, PAPER, highlight * 0.85);
    float edge = 1.0 - max(dot(n, -ray), 0.0);
    if (id != GROUND && edge > 0.72 && edge < 0.86) c = INK;
    return c;
}

// Paper tooth: a hashed grain per 2-pixel cell at 720 lines.
float tooth() {
    vec2 cell = floor(gl_FragCoord.xy / (2.0 * R.y / 720.0));
    return 0.93 + 0.07 * fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
}

void main() {
    vec2 uv = centred_uv();
    place_shapes();
    float angle = 0.75 * sin(0.11 * T) + 0.15;
    vec3 eye = vec3(7.6 * sin(angle), 3.2 + 0.4 * sin(0.17 * T), 7.6 * cos(angle));
    vec3 ray = camera_ray(uv, eye, vec3(0.0, 0.8, 0.0), FOCAL);

    trace tr = trace_ray(eye, ray, 0.0, FAR, STEPS);
    tr.hit_abs = 0.0;
    tr.hit_rel = HIT;
    trace_shadow(tr, normalize(LIGHT), SHADOW_STEPS, SHADOW_SHARPNESS, 12.0);
    trace_shadow_ceiling(tr, TOP);
    trace_occlusion(tr, 5, 0.06, 0.7);
    float hit_material = GROUND, closest_object = 1e9;
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        float d = scene(trace_point(tr));
        if (tr.job == TRACE_MARCH) {
            hit_material = material;
            if (material != GROUND) closest_object = min(closest_object, d / max(tr.t, 1.0));
        }
        trace_feed(tr, d);
    }

    vec3 back = backdrop(ray);
    vec3 c = back;
    if (tr.hit) {
        c = paint(hit_material, tr.p, tr.n, ray, tr.shadow, trace_occlusion_value(tr, 2.5));
        c = mix(c, back, 1.0 - exp(-0.0009 * tr.t * tr.t));
    } else if (closest_object < 0.004) {
        c = INK;   // silhouette line of an object the ray just missed
    }
    c = c * tooth() + BUTTER * 0.07 * M.z;
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
