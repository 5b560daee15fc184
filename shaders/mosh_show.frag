#version 330 core
#include "header.glsl"
// Datamosh picture: the state torn sideways in rows, some blocks frozen and posterised, the channels pulled
// apart by the kick, over scan lines.

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(41.3, 289.1))) * 43758.5453);
}

// Where this pixel reads the state: its place, rows torn sideways at eight ticks a second.
vec2 torn_position(vec2 size) {
    vec2 p = gl_FragCoord.xy / R * size;
    float row_height = size.y / 40.0;
    vec2 row = vec2(floor(p.y / row_height), floor(8.0 * T));
    if (hash(row) > 0.93 - 0.2 * M.y) p.x += (hash(row + 5.3) - 0.5) * 0.08 * size.x;
    return p;
}

// Blocks picked by the beat are read at their centre only.
vec2 frozen_position(vec2 p, vec2 size, out bool frozen) {
    float block_size = max(8.0, floor(size.y / 22.5));
    vec2 block = floor(p / block_size);
    frozen = hash(block + floor(M.x)) > 0.95;
    return frozen ? (block + 0.5) * block_size : p;
}

void main() {
    vec2 size = vec2(textureSize(P, 0));
    vec2 uv = centred_uv();
    bool frozen;
    vec2 p = frozen_position(torn_position(size), size, frozen);
    float split = (1.0 + 4.0 * M.y) * size.y / 360.0;
    vec3 c = vec3(state_at(p + vec2(split, 0.0)).r, state_at(p).g, state_at(p - vec2(split, 0.0)).b);
    if (frozen) c = floor(c * 4.0 + 0.5) / 4.0;
    c *= 0.92 + 0.08 * sin(0.5 * PI * gl_FragCoord.y);
    c *= 1.0 - 0.25 * dot(uv, uv);
    o = vec4(grain(c), 1.0);
}
