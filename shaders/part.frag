#version 330 core
#include "header.glsl"
// Particle field: fourteen depth layers of bokeh discs flying towards the lens, in one pass.

const int LAYERS = 14;
const float VIGNETTE = 0.3;

vec3 hash3(vec2 p) {
    vec3 q = vec3(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)), dot(p, vec2(419.2, 371.9)));
    return fract(sin(q) * 43758.5453);
}

vec3 background(vec2 uv) {
    vec3 c = mix(INK, mix(INK, mix(LILAC, SKY, 0.4), 0.32), smoothstep(-0.8, 0.9, uv.y + 0.2 * sin(2.0 * uv.x + 0.1 * T)));
    return c + ROSE * 0.05 * exp(-4.0 * dot(uv, uv));
}

// The light of layer i at uv: the disc of its cell, if the cell holds one.
vec3 layer(vec2 uv, int i) {
    float fi = float(i);
    float z = fract(fi / float(LAYERS) + 0.045 * T + 0.02 * M.x);   // 0 far, 1 at the lens
    float scale = mix(16.0, 1.2, z * z);
    float side = mod(fi, 2.0) < 0.5 ? 0.5 : -0.5;
    vec2 q = rot(2.1 * fi + 0.03 * T * side) * uv * scale + vec2(17.3, 9.1) * fi;
    vec2 cell = floor(q);
    vec3 h = hash3(cell + fi * 7.0);
    if (h.z < 0.6) return vec3(0.0);
    vec2 centre = cell + 0.5 + (h.xy - 0.5) * 0.5;
    float radius = (0.05 + 0.08 * h.x) * (1.0 + 0.35 * M.y);
    float blur = mix(0.25, 0.9, smoothstep(0.55, 1.0, z)) * radius;
    float r = length(q - centre);
    float disc = 1.0 - smoothstep(radius - blur, radius, r);
    float rim = smoothstep(radius - blur * 1.5, radius - blur * 0.5, r) * disc;
    float glow = exp(-3.0 * r / radius) * 0.25;
    float fade = smoothstep(0.0, 0.3, z) * (1.0 - smoothstep(0.82, 1.0, z));
    vec3 colour = pastel(0.8 * h.y + 0.05 * fi + 2.0 * h.z + 0.11 * floor(M.x / 4.0));
    float focus = mix(1.0, 0.55, smoothstep(0.55, 1.0, z));   // out-of-focus discs spread their light
    return colour * (disc * (0.55 + 0.45 * rim) * focus + glow) * fade * (0.9 + 0.6 * M.z);
}

void main() {
    vec2 uv = centred_uv();
    vec3 c = background(uv);
    for (int i = min(F, 0); i < LAYERS; ++i) c += layer(uv, i) * 0.7;
    c = min(vignette(c, uv, VIGNETTE), PAPER + 0.03);
    o = vec4(grain(c), 1.0);
}
