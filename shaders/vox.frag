#version 330 core
#include "header.glsl"
// Voxel landscape in the manner of a VGA demo: a value-noise heightfield with water, flown over and
// marched per column pixel at the state's low resolution, then dithered with a 4x4 Bayer matrix into a
// fixed palette of sixteen colours.

const int OCTAVES = 5;
const int MARCH_STEPS = 110;
const float FAR = 60.0;
const vec3 SUN = vec3(-0.6, 0.35, 0.7);  // normalised where used
const vec3 FOREST = vec3(0.35, 0.62, 0.47);

// Value noise: hashed lattice values blended with smoothstep weights, 0..1.
float value_noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash1(i), b = hash1(i + vec2(1.0, 0.0));
    float c = hash1(i + vec2(0.0, 1.0)), d = hash1(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Ground height at p: five octaves, each turned, scaled and shifted; heights below 0 are water.
float height(vec2 p) {
    vec2 q = p * 0.18;
    float s = 0.0, amplitude = 0.5;
    for (int i = min(F, 0); i < OCTAVES; ++i) {
        s += amplitude * value_noise(q);
        q = rot(0.6) * q * 2.07 + 3.1;
        amplitude *= 0.5;
    }
    return 4.2 * s * s - 0.6;
}

// The surface the rays stop on: the ground, or the flat water at 0.
float surface(vec2 p) {
    return max(height(p), 0.0);
}

vec3 sky(vec3 ray) {
    vec3 c = mix(PEACH, mix(ROSE, LILAC * 0.7, 0.5), smoothstep(-0.05, 0.5, ray.y));
    return c + BUTTER * pow(max(dot(ray, normalize(SUN)), 0.0), 24.0) * 0.8;
}

// Distance along the ray to the surface, or a negative value when it flies past FAR.
float march(vec3 origin, vec3 ray) {
    float t = 0.2;
    for (int i = min(F, 0); i < MARCH_STEPS; ++i) {
        vec3 p = origin + ray * t;
        float above = p.y - surface(p.xz);
        if (above < 0.002 * t) return t;
        t += max(0.45 * above, 0.01 + 0.006 * t);
        if (t > FAR) break;
    }
    return -1.0;
}

// Water stripes that jump a quarter on every bar.
vec3 water(vec2 p) {
    float s = fract(0.35 * p.y + 0.2 * sin(0.7 * p.x) - 0.25 * floor(M.x / 4.0) - 0.05 * T);
    return mix(BLUE * 0.7, SKY, step(0.5, s));
}

// Colour bands by height: sand, grass into forest, rock, snow.
vec3 ground_colour(float h) {
    if (h < 0.25) return PEACH;
    if (h < 1.3) return mix(MINT, FOREST, smoothstep(0.3, 1.3, h));
    if (h < 2.4) return LILAC * 0.8;
    return PAPER;
}

vec3 ground_normal(vec2 p) {
    const float E = 0.05;
    float h = surface(p);
    return normalize(vec3(h - surface(p + vec2(E, 0.0)), E, h - surface(p + vec2(0.0, E))));
}

vec3 shade(vec3 p, vec3 ray, float t) {
    float h = height(p.xz);
    vec3 base = h < 0.0 ? water(p.xz) : ground_colour(h);
    vec3 n = h < 0.0 ? vec3(0.0, 1.0, 0.0) : ground_normal(p.xz);
    vec3 c = base * (0.35 + 0.75 * max(dot(n, normalize(SUN)), 0.0));
    return mix(c, sky(ray), smoothstep(18.0, 58.0, t)) + ROSE * 0.08 * M.z;
}

vec3 landscape(vec2 uv) {
    float yaw = 0.35 * sin(0.07 * T) + 0.03 * T;
    vec3 origin = vec3(4.0 * sin(0.05 * T), 0.0, 2.2 * T);
    origin.y = surface(origin.xz) + 2.2 + 0.25 * M.y;
    vec3 ray = normalize(vec3(uv.x, uv.y - 0.18, 1.0));
    ray.xz = rot(-yaw) * ray.xz;
    float t = march(origin, ray);
    return t < 0.0 ? sky(ray) : shade(origin + ray * t, ray, t);
}

// The 4x4 ordered-dither threshold at the state pixel, (v + 0.5) / 16.
float bayer(ivec2 p) {
    int x = p.x - 4 * (p.x / 4), y = p.y - 4 * (p.y / 4);
    int row;
    if (y == 0) row = x == 0 ? 0 : (x == 1 ? 8 : (x == 2 ? 2 : 10));
    else if (y == 1) row = x == 0 ? 12 : (x == 1 ? 4 : (x == 2 ? 14 : 6));
    else if (y == 2) row = x == 0 ? 3 : (x == 1 ? 11 : (x == 2 ? 1 : 9));
    else row = x == 0 ? 15 : (x == 1 ? 7 : (x == 2 ? 13 : 5));
    return (float(row) + 0.5) / 16.0;
}

vec3 palette_colour(int i) {
    if (i == 0) return vec3(0.110, 0.094, 0.188);
    if (i == 1) return vec3(0.20, 0.16, 0.33);
    if (i == 2) return vec3(0.33, 0.27, 0.52);
    if (i == 3) return vec3(0.50, 0.45, 0.72);
    if (i == 4) return vec3(0.38, 0.62, 0.86);
    if (i == 5) return vec3(0.635, 0.824, 1.0);
    if (i == 6) return vec3(0.86, 0.94, 1.0);
    if (i == 7) return vec3(0.97, 0.94, 0.90);
    if (i == 8) return vec3(1.0, 0.84, 0.65);
    if (i == 9) return vec3(0.99, 1.0, 0.71);
    if (i == 10) return vec3(0.60, 0.86, 0.62);
    if (i == 11) return vec3(0.35, 0.62, 0.47);
    if (i == 12) return vec3(0.22, 0.40, 0.36);
    if (i == 13) return vec3(1.0, 0.69, 0.80);
    if (i == 14) return vec3(0.80, 0.47, 0.62);
    return vec3(0.55, 0.30, 0.45);
}

// The nearest of the sixteen colours, by squared difference weighted 0.3, 0.59, 0.11.
vec3 nearest_palette_colour(vec3 c) {
    vec3 best = palette_colour(0);
    float best_distance = 1e9;
    for (int i = min(F, 0); i < 16; ++i) {
        vec3 d = c - palette_colour(i);
        float distance = dot(d * d, vec3(0.3, 0.59, 0.11));
        if (distance < best_distance) {
            best_distance = distance;
            best = palette_colour(i);
        }
    }
    return best;
}

void main() {
    vec3 c = landscape(centred_uv());
    c += (bayer(ivec2(gl_FragCoord.xy)) - 0.5) * 0.16;
    o = vec4(nearest_palette_colour(c), 1.0);
}
