#version 330 core
#include "header.glsl"
// Datamosh without keyframes: a scene of two linked tori that is either drawn afresh or, block by block,
// copied from the previous frame moved along coarse motion vectors. More blocks smear later in each
// 16-beat phrase; the first moments of a phrase are always a clean picture.

const int MARCH_STEPS = 60;
const float FAR = 8.0;
const vec3 LIGHT = vec3(0.5, 0.8, -0.6);  // normalised where used

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(41.3, 289.1))) * 43758.5453);
}

// ---- the scene ----

float torus(vec3 p, float major, float minor) {
    return length(vec2(length(p.xz) - major, p.y)) - minor;
}

// The two linked rings, turning about y and in the xy plane; the first swells with the kick.
float scene(vec3 p) {
    p.xz = rot(0.5 * T) * p.xz;
    p.xy = rot(0.3 * T) * p.xy;
    float a = torus(p, 1.05, 0.36 + 0.05 * M.y);
    vec3 q = p - vec3(1.05, 0.0, 0.0);
    q.yz = rot(0.5 * PI) * q.yz;
    return min(a, torus(q, 1.05, 0.24));
}

vec3 scene_normal(vec3 p) {
    const float E = 0.001;
    vec3 n = vec3(1.0, -1.0, -1.0) * scene(p + E * vec3(1.0, -1.0, -1.0));
    n += vec3(-1.0, -1.0, 1.0) * scene(p + E * vec3(-1.0, -1.0, 1.0));
    n += vec3(-1.0, 1.0, -1.0) * scene(p + E * vec3(-1.0, 1.0, -1.0));
    n += vec3(1.0, 1.0, 1.0) * scene(p + E * vec3(1.0, 1.0, 1.0));
    return normalize(n);
}

// Dusk gradient with diagonal stripes drifting through the sky and mint bars scrolling along the ground.
vec3 background(vec2 uv) {
    vec3 c = mix(mix(INK, LILAC, 0.3), mix(ROSE, PEACH, 0.5) * 0.7, smoothstep(-0.6, 0.8, uv.y));
    float stripe = smoothstep(0.42, 0.5, abs(fract(2.5 * (uv.x + uv.y) - 0.2 * T) - 0.5));
    c = mix(c, c * 1.25 + 0.04, stripe * smoothstep(0.0, 0.1, uv.y));
    float depth = 1.0 / max(0.05 - uv.y, 0.05);
    float bar = step(0.6, fract(0.4 * depth + 1.5 * T));
    c = mix(c, MINT * 0.6, bar * (1.0 - smoothstep(-0.3, -0.2, uv.y)) * 0.7);
    return c;
}

vec3 surface(vec3 p, vec3 ray) {
    vec3 n = scene_normal(p);
    vec3 l = normalize(LIGHT);
    vec3 base = pastel(0.6 * dot(n, vec3(0.3, 0.5, 0.2)) + 0.05 * T);
    base *= base;
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(n, normalize(l - ray)), 0.0), 24.0);
    float fresnel = pow(1.0 - max(dot(n, -ray), 0.0), 3.0);
    return base * (0.25 + 0.9 * diffuse) + PAPER * specular * 0.8 + ROSE * fresnel * 0.5;
}

// The scene at a pixel: sphere traced from a camera 4.6 units in front, focal length 1.7.
vec3 draw_scene(vec2 pixel) {
    vec2 uv = (pixel - 0.5 * R) / R.y;
    vec3 origin = vec3(0.0, 0.0, -4.6);
    vec3 ray = normalize(vec3(uv, 1.7));
    float t = 0.0;
    for (int i = min(F, 0); i < MARCH_STEPS; ++i) {
        float d = scene(origin + ray * t);
        if (d < 0.002) return surface(origin + ray * t, ray);
        t += d;
        if (t > FAR) break;
    }
    return background(uv);
}

// ---- the moshing ----

// The share of blocks that smear: none at the start of a 16-beat phrase, growing through it, more on the bar.
float mosh_amount() {
    float phase = fract(M.x / 16.0);
    if (phase < 0.03) return 0.0;
    return 0.12 + 0.38 * smoothstep(0.04, 0.9, phase) + 0.15 * M.z;
}

// The motion of a block: one random vector per 3x3 block group plus a slow sway, in state pixels per step.
vec2 motion_vector(vec2 block, float block_size, float seed) {
    vec2 group = floor(block / 3.0);
    vec2 mv = (vec2(hash(group + seed), hash(group + seed + 17.3)) - 0.5) * vec2(12.0, 7.0);
    mv += 2.5 * vec2(sin(T + 0.3 * block.y), cos(0.8 * T + 0.2 * block.x));
    return mv * clamp(D, 0.0, 0.05) * 60.0 * block_size / 16.0;
}

void main() {
    vec2 pixel = gl_FragCoord.xy;
    if (F == 0) {
        o = vec4(draw_scene(pixel), 1.0);
        return;
    }
    float block_size = max(8.0, floor(R.y / 22.5));
    vec2 block = floor(pixel / block_size);
    float seed = floor(M.x / 2.0);
    float chance = 0.7 * hash(floor(block / vec2(5.0, 3.0)) + seed * 3.7) + 0.3 * hash(block + seed * 7.13);
    if (chance < mosh_amount()) {
        o = vec4(state_at(pixel + motion_vector(block, block_size, seed)).rgb, 1.0);
    } else {
        o = vec4(draw_scene(pixel), 1.0);
    }
}
