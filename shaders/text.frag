#version 330 core
#include "header.glsl"
// Text mode: the picture is a screen of character cells; each cell traces one ray at a turning ring
// and prints the glyph of its brightness from ten 5x5 bitmaps. A bright row sweeps down once per bar.

const float ROWS = 54.0;
const float RING_RADIUS = 1.25;
const vec2 SECTION = vec2(0.36, 0.14);   // box cross-section of the ring
const float ROUNDING = 0.05;
const int STEPS = 64;
const float HIT = 0.002;
const float FAR = 9.0;
const vec3 LIGHT = vec3(0.5, 0.7, 0.6);

// The ten glyphs from dark to bright, bit r * 5 + 4 - c for row r from the top and column c.
int glyph_bits(int g) {
    if (g == 0) return 0;
    if (g == 1) return 4194304;
    if (g == 2) return 131200;
    if (g == 3) return 14336;
    if (g == 4) return 1016800;
    if (g == 5) return 4357252;
    if (g == 6) return 22511061;
    if (g == 7) return 20288345;
    if (g == 8) return 11512810;
    return 33412991;
}

mat2 ring_turn_xz, ring_turn_yz;   // the whole ring's turn at this moment, set once per pixel

void turn_ring() {
    ring_turn_xz = rot(0.31 * T);
    ring_turn_yz = rot(0.23 * T);
}

// The ring: a rounded box section swept round the circle, turning 1.5 times the angle plus 0.8 T.
float ring(vec3 p) {
    p.xz = ring_turn_xz * p.xz;
    p.yz = ring_turn_yz * p.yz;
    float angle = atan(p.y, p.x);
    vec2 q = vec2(length(p.xy) - RING_RADIUS, p.z);
    q = rot(1.5 * angle + 0.8 * T) * q;
    vec2 b = abs(q) - SECTION + ROUNDING;
    return (length(max(b, 0.0)) + min(max(b.x, b.y), 0.0) - ROUNDING) * 0.7;
}

// Brightness and colour of the ring seen through the centre of the cell.
vec4 cell_shade(vec2 uv, float column, float row) {
    vec3 eye = vec3(0.0, 0.0, 4.2);
    vec3 ray = normalize(vec3(uv, -1.5));
    turn_ring();
    trace tr = trace_ray(eye, ray, 0.0, FAR, STEPS);
    tr.hit_abs = HIT;
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        trace_feed(tr, ring(trace_point(tr)));
    }
    if (!tr.hit) {
        float lum = 0.07 + 0.07 * sin(0.31 * column + T) * sin(0.27 * row - 0.7 * T);
        return vec4(mix(LILAC, INK, 0.45), lum);
    }
    float diffuse = max(dot(tr.n, normalize(LIGHT)), 0.0);
    float rim = 1.0 - max(dot(tr.n, -ray), 0.0);
    float lum = 0.12 + 0.75 * diffuse + 0.35 * rim * rim + 0.25 * M.y;
    return vec4(pastel(0.15 * tr.n.y + 0.1 * row / ROWS + 0.03 * T), lum);
}

void main() {
    float cell = R.y / ROWS;
    vec2 index = floor(gl_FragCoord.xy / cell);     // column, row from the bottom
    vec2 centre = (index + 0.5) * cell;
    vec4 shade = cell_shade((centre - 0.5 * R) / R.y, index.x, index.y);
    int g = int(floor(clamp(shade.a, 0.0, 0.999) * 10.0));

    // Six by six sub-cells; the rightmost column and the bottom row stay empty.
    vec2 local = gl_FragCoord.xy - index * cell;
    int c = int(floor(local.x / cell * 6.0));
    int r = 5 - int(floor(local.y / cell * 6.0));   // from the top
    float bit = 0.0;
    if (c < 5 && r < 5) bit = float((glyph_bits(g) >> (r * 5 + 4 - c)) & 1);

    vec3 colour = shade.rgb * (0.85 + 0.15 * sin(0.5 * index.y + 2.0 * T));
    float sweep = ROWS - 1.0 - floor(ROWS * M.w);
    if (abs(index.y - sweep) <= 1.0) colour = mix(colour, PAPER, 0.55 * M.z);
    o = vec4(mix(INK, colour, bit), 1.0);
}
