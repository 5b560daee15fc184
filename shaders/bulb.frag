#version 330 core
#include "header.glsl"
// Mandelbulb: the power-8 distance estimator with orbit traps, twisting like rubber on the beat from the
// second bar of its segment on.

const int ITERATIONS = 6;
const float BOUND = 1.3;          // bounding sphere radius
const int STEPS = 96;
const float STEP_SCALE = 0.9;
const float HIT = 0.0013;         // hit below HIT * t
const float FOCAL = 1.3;
const float FIRST_BAR = SECONDS_PER_BAR;  // seconds of the first bar: no twist before it
const vec3 LIGHT = vec3(0.55, 0.75, 0.4);
const float VIGNETTE = 0.3;

vec2 trap;          // orbit traps of the latest evaluation: min |z|^2, min |z.y|

// The twist about the axis in radians per unit of height: the slow swing and the beat jolt, faded in
// over the 0.2 s after the first bar.
float bulb_twist(float t, vec4 m) {
    float t2 = max(t - FIRST_BAR, 0.0);
    float fb = fract(m.x);
    return smoothstep(0.0, 0.2, t2) * (1.1 * sin(1.8 * t2) + 0.45 * exp(-4.5 * fb) * sin(19.0 * fb) * (0.6 + 0.4 * m.y));
}

// The bulb's distance estimate at p of the given power.
float mandelbulb(vec3 p, float power) {
    vec3 z = p;
    float dr = 1.0;
    float r = length(z);
    trap = vec2(1e9);
    for (int i = min(F, 0); i < ITERATIONS; ++i) {
        r = length(z);
        if (r > 2.0) break;
        float theta = acos(clamp(z.y / max(r, 1e-6), -1.0, 1.0)) * power;
        float phi = atan(z.z, z.x) * power;
        dr = pow(r, power - 1.0) * power * dr + 1.0;
        z = pow(r, power) * vec3(sin(theta) * cos(phi), cos(theta), sin(theta) * sin(phi)) + p;
        trap = min(trap, vec2(dot(z, z), abs(z.y)));
        r = length(z);
    }
    return 0.5 * log(r) * r / dr;
}

// The twisted bulb; distances shortened by the twist.
float scene(vec3 p, float twist, float power) {
    p.xz = rot(twist * p.y) * p.xz;
    return mandelbulb(p, power) / (1.0 + 1.1 * abs(twist));
}

// A lower bound of the distances met by a ray outside the bounding sphere: how far it passes the
// sphere plus the estimate on the sphere itself, so the glow runs on smoothly across the sphere's edge.
float miss_distance(vec3 eye, vec3 ray, float twist) {
    float pass = length(eye - ray * dot(eye, ray)) - BOUND;
    return max(pass, 0.0) + 0.5 * log(BOUND) * BOUND / (1.0 + 1.1 * abs(twist));
}

vec3 bulb_eye(float t) {
    float dist = 3.3 + 0.75 * cos(0.075 * t + 0.8);
    float azimuth = 0.1 * t;
    float elevation = 0.35 + 0.25 * sin(0.05 * t);
    return dist * vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth));
}

// Colour of the ramp pushed away from its grey by the factor.
vec3 saturate_by(vec3 c, float factor) {
    float grey = dot(c, vec3(0.299, 0.587, 0.114));
    return clamp(mix(vec3(grey), c, factor), 0.0, 1.0);
}

// The hue shift of the bar: a step on every bar start, eased in.
float bar_hue(vec4 m) {
    return 0.17 * (floor(m.x / 4.0) + smoothstep(0.0, 0.2, m.w));
}

vec3 background(vec2 uv) {
    return mix(INK * 0.55, mix(INK, LILAC, 0.18), smoothstep(-0.6, 0.7, uv.y));
}

vec3 shade(vec3 base, vec3 n, vec3 ray, float occlusion) {
    vec3 l = normalize(LIGHT);
    float diffuse = max(dot(n, l), 0.0);
    float highlight = pow(max(dot(reflect(ray, n), l), 0.0), 20.0);
    float fresnel = pow(1.0 - max(dot(n, -ray), 0.0), 3.0);
    vec3 fill = mix(SKY, LILAC, 0.5 - 0.5 * n.y) * (0.25 + 0.15 * n.y);
    float top = smoothstep(0.4, 1.0, n.y);
    vec3 c = base * (0.1 + 1.35 * diffuse) * occlusion;
    c += PAPER * highlight * 0.6 * occlusion;
    c += fill * occlusion * base;
    c += ROSE * fresnel * (0.35 + 1.4 * M.z) * occlusion;
    c += BUTTER * top * 0.12 * occlusion;
    return c;
}

void main() {
    vec2 uv = centred_uv();
    float power = 8.0 + 0.6 * M.y;
    float twist = bulb_twist(T, M);
    vec3 eye = bulb_eye(T);
    vec3 target = vec3(0.12 * sin(0.07 * T), 0.05, 0.1 * cos(0.06 * T));
    vec3 ray = camera_ray(uv, eye, target, FOCAL);
    vec2 span = sphere_span(eye, ray, BOUND);

    trace tr = trace_ray(eye, ray, span.x, span.y, STEPS);
    tr.hit_abs = 0.0;
    tr.hit_rel = HIT;
    tr.step_scale = STEP_SCALE;
    float closest = miss_distance(eye, ray, twist);
    vec2 hit_trap = vec2(0.0);
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        float d = scene(trace_point(tr), twist, power);
        if (tr.job == TRACE_MARCH) {
            closest = min(closest, d);
            hit_trap = trap;
        }
        trace_feed(tr, d);
    }

    float hue = bar_hue(M);
    vec3 back = background(uv);
    vec3 c = back;
    if (tr.hit) {
        float steps = float(tr.march_steps) / float(STEPS);
        float occlusion = (1.0 - steps) * (1.0 - steps) * (0.35 + 0.65 * smoothstep(0.15, 1.0, sqrt(hit_trap.x)));
        vec3 base = saturate_by(pastel(0.8 * sqrt(hit_trap.x) + 0.3 * hit_trap.y + hue), 2.1);
        c = shade(base, tr.n, ray, occlusion);
        c = mix(c, back, smoothstep(3.0, 5.5, tr.t));
    } else {
        c += exp(-28.0 * max(closest, 0.0)) * 0.5 * pastel(hue + 0.35) * (1.0 + 1.6 * M.y);
    }
    c = tone_map(c, 1.2);
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
