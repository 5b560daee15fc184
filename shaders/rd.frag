#version 330 core
#include "header.glsl"
#include "rd_message.glsl"
// Gray-Scott reaction-diffusion, one step on a grid that wraps round its edges. A is kept in the red and
// B in the green channel. Feed and kill follow a slowly breathing map (coral in the middle, spots towards
// the edges); a brush, a ring on every bar and, while the timeline asks for it, a two-word message written
// by a pen seed new growth. Built with WITHOUT_EXTRAS it leaves the message out: the same step for runs
// without extras (U = 0), for drivers that run every branch of a program whatever its condition.

const float RATE_A = 1.0;
const float RATE_B = 0.5;
const float SEED_CELLS = 18.0;  // dot cells per picture height in the starting pattern

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

// ---- the starting pattern ----

// B of the start: two thin rings and a dot in about one cell in ten.
float seed_pattern(vec2 uv) {
    float r = length(uv);
    if (abs(r - 0.3) <= 0.008 || abs(r - 0.12) <= 0.006) return 1.0;
    float cell = R.y / SEED_CELLS;
    vec2 index = floor(gl_FragCoord.xy / cell);
    if (hash(index) <= 0.9) return 0.0;
    return length(gl_FragCoord.xy - (index + 0.5) * cell) <= 0.22 * cell ? 1.0 : 0.0;
}

// ---- the neighbourhood ----

#ifdef PLAIN_NEIGHBOURS
// The state at p (in texels) filtered by hand like every other state read, the four texels wrapping round.
vec2 wrapped_state_at(vec2 p) {
    ivec2 size = textureSize(P, 0);
    vec2 q = p - 0.5;
    vec2 f = fract(q);
    ivec2 i = ivec2(floor(q));
    ivec2 lo = (i + size) % size, hi = (i + 1 + size) % size;  // i is never below -1
    vec2 a = texelFetch(P, lo, 0).rg, b = texelFetch(P, ivec2(hi.x, lo.y), 0).rg;
    vec2 c = texelFetch(P, ivec2(lo.x, hi.y), 0).rg, d = texelFetch(P, hi, 0).rg;
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// (A, B) of the neighbour at the offset (-1, 0 or 1 each way) from this pixel.
vec2 neighbour(vec2 offset) {
    return wrapped_state_at(gl_FragCoord.xy + offset);
}
#else
// Every neighbour lies on a texel centre, where the hand-made filter weighs one texel by exactly 1; a texture
// lookup at a texel centre of the state (filtered nearest) returns that texel. So one lookup per neighbour,
// wrapped round the grid by fract, gives the same values for a quarter of the fetches.
vec2 neighbour(vec2 offset) {
    vec2 texel = 1.0 / vec2(textureSize(P, 0));
    return textureLod(P, fract((gl_FragCoord.xy + offset) * texel), 0.0).rg;
}
#endif

// The Laplacian of (A, B): minus the centre, 0.2 of each edge neighbour, 0.05 of each corner neighbour, the
// neighbours wrapping round the grid. Also gives the centre.
vec2 laplacian(out vec2 centre) {
    centre = neighbour(vec2(0.0));
    vec2 edges = neighbour(vec2(-1.0, 0.0)) + neighbour(vec2(1.0, 0.0))
               + neighbour(vec2(0.0, -1.0)) + neighbour(vec2(0.0, 1.0));
    vec2 corners = neighbour(vec2(-1.0, -1.0)) + neighbour(vec2(1.0, 1.0))
                 + neighbour(vec2(-1.0, 1.0)) + neighbour(vec2(1.0, -1.0));
    return 0.2 * edges + 0.05 * corners - centre;
}

// ---- the message ----

const float LETTER_HEIGHT = MESSAGE_LETTER_HEIGHT;  // in uv
const float ADVANCE = MESSAGE_ADVANCE;              // from here on in letter heights
const float GLYPH_WIDTH = MESSAGE_GLYPH_WIDTH;
const float HALF_WIDTH = 0.085;
const float LANE_MARGIN = MESSAGE_LANE_MARGIN;
const int SLOTS = MESSAGE_SLOTS;
const float PEN_LETTERS = 9.0;
const float PEN_BARS = 0.6;

// The strokes of the glyphs in a 0.6 x 1 box, in pen order: a straight segment from (x, y) to (z, w) when its
// two angles are equal, otherwise an ellipse arc around (x, y) with radii (z, w) from the first angle to the
// second (clockwise when the second is smaller).
const vec4 STROKES[16] = vec4[16](
    vec4(0.3, 0.75, 0.3, 0.25), vec4(0.3, 0.25, 0.3, 0.25),                               // S
    vec4(0.0, 1.0, 0.0, 0.0), vec4(0.0, 0.0, 0.6, 0.0),                                   // L
    vec4(0.3, 0.5, 0.3, 0.5),                                                             // O
    vec4(0.0, 1.0, 0.15, 0.0), vec4(0.15, 0.0, 0.3, 0.6), vec4(0.3, 0.6, 0.45, 0.0),
    vec4(0.45, 0.0, 0.6, 1.0),                                                            // W
    vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 0.75, 0.5, 0.25), vec4(0.0, 0.25, 0.6, 0.25),     // B
    vec4(0.0, 0.0, 0.0, 1.0), vec4(0.0, 1.0, 0.3, 0.4), vec4(0.3, 0.4, 0.6, 1.0),
    vec4(0.6, 1.0, 0.6, 0.0));                                                            // M
const vec2 STROKE_ANGLES[16] = vec2[16](
    vec2(0.35, 4.712389), vec2(1.570796, -2.791593),
    vec2(0.0), vec2(0.0),
    vec2(1.570796, 7.853982),
    vec2(0.0), vec2(0.0), vec2(0.0), vec2(0.0),
    vec2(0.0), vec2(1.570796, -1.570796), vec2(1.570796, -1.570796),
    vec2(0.0), vec2(0.0), vec2(0.0), vec2(0.0));
// First stroke and stroke count of each glyph: 0 S, 1 L, 2 O, 3 W, 4 B, 5 M.
const ivec2 GLYPH_STROKES[6] = ivec2[6](ivec2(0, 2), ivec2(2, 2), ivec2(4, 1), ivec2(5, 4), ivec2(9, 3), ivec2(12, 4));

// Distance from p to a segment, and how far along it the nearest point lies (x distance, y along, z length).
vec3 segment(vec2 p, vec2 a, vec2 b) {
    vec2 ab = b - a;
    float h = clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
    float l = length(ab);
    return vec3(length(p - a - h * ab), h * l, l);
}

// The same for an ellipse arc around centre with the radii from angle a0 to a1 (distance approximated to
// first order, which is close within a stroke width; the length is Ramanujan's perimeter share).
vec3 arc(vec2 p, vec2 centre, vec2 radii, float a0, float a1) {
    float span = abs(a1 - a0);
    float full = PI * (3.0 * (radii.x + radii.y) - sqrt((3.0 * radii.x + radii.y) * (radii.x + 3.0 * radii.y)));
    float l = full * span / (2.0 * PI);
    vec2 q = (p - centre) / radii;
    float u = mod(sign(a1 - a0) * (atan(q.y, q.x) - a0), 2.0 * PI) / span;
    if (u <= 1.0) {
        float lq = max(length(q), 1e-4);
        return vec3(abs(lq - 1.0) * lq / max(length(q / radii), 1e-4), u * l, l);
    }
    float d0 = length(p - centre - radii * vec2(cos(a0), sin(a0)));
    float d1 = length(p - centre - radii * vec2(cos(a1), sin(a1)));
    return vec3(min(d0, d1), d0 < d1 ? 0.0 : l, l);
}

// For glyph g at p: x = distance to its nearest stroke, y = how far along all its strokes (in pen order)
// that nearest point lies, z = the length of all its strokes.
vec3 glyph(int g, vec2 p) {
    vec3 s = vec3(1e9, 0.0, 0.0);
    ivec2 range = GLYPH_STROKES[g];
    for (int j = range.x; j < range.x + range.y; ++j) {
        vec4 k = STROKES[j];
        vec2 angles = STROKE_ANGLES[j];
        vec3 d = angles.x == angles.y ? segment(p, k.xy, k.zw) : arc(p, k.xy, k.zw, angles.x, angles.y);
        if (d.x < s.x) s.xy = vec2(d.x, s.z + d.y);
        s.z += d.z;
    }
    return s;
}

// The glyph in each slot of "SLOW BLOOM", -1 for the space.
int slot_glyph(int i) {
    if (i == 0) return 0;
    if (i == 1 || i == 6) return 1;
    if (i == 2 || i == 7 || i == 8) return 2;
    if (i == 3) return 3;
    if (i == 5) return 4;
    if (i == 9) return 5;
    return -1;
}

// Which letter the pen writes in slot i (the space takes no time).
float pen_letter(int i) {
    return float(i < 4 ? i : i - 1);
}

// The message at this pixel: x = the starved lane around the text (0..1), y = a stroke drawn by the pen
// (0..1), z = closeness to the stroke's middle line (1 on it), w = bars since the pen passed here.
vec4 message(vec2 uv) {
    float width = float(SLOTS - 1) * ADVANCE + GLYPH_WIDTH;
    vec2 p = uv / LETTER_HEIGHT + vec2(0.5 * width, 0.5);
    float pen_in = smoothstep(MESSAGE_PEN_START, 0.0, U.x);
    float lane_on = pen_in * (1.0 - smoothstep(U.y, U.y + 0.8, U.x));
    float strokes_on = pen_in * (1.0 - smoothstep(U.y + 0.3, U.y + MESSAGE_MELTED, U.x));
    float written = clamp(U.x / PEN_BARS, 0.0, 1.0) * PEN_LETTERS;
    float pen_slot = floor(written) < 4.0 ? floor(written) : floor(written) + 1.0;
    float pen_x = pen_slot * ADVANCE + ADVANCE * fract(written) + LANE_MARGIN;
    vec2 box = abs(p - vec2(0.5 * width, 0.5)) - vec2(0.5 * width + LANE_MARGIN, 0.5 + LANE_MARGIN);
    float edge = max(box.x, box.y) + MESSAGE_WAVER * sin(2.3 * p.x + 0.9 * T) * sin(3.1 * p.y - 0.6 * T + p.x);
    if (edge >= 0.0) return vec4(0.0);
    float lane = p.x < pen_x ? lane_on : 0.0;
    int slot = int(floor((p.x + 0.5 * (ADVANCE - GLYPH_WIDTH)) / ADVANCE));
    int g = slot_glyph(slot);
    if (g < 0) return vec4(lane, 0.0, 0.0, 0.0);
    vec3 s = glyph(g, p - vec2(float(slot) * ADVANCE, 0.0));
    float passed = (pen_letter(slot) + s.y / s.z) / PEN_LETTERS * PEN_BARS;
    float age = U.x - passed;
    float drawn = s.x <= HALF_WIDTH && age >= 0.0 ? strokes_on : 0.0;
    return vec4(lane, drawn, 1.0 - s.x / HALF_WIDTH, age);
}

// ---- the step ----

// Feed and kill: coral growth in the middle, spots towards the edges, the border between slowly breathing.
vec2 regime(vec2 uv) {
    float m = smoothstep(0.15, 0.75, length(uv * vec2(0.8, 1.0)) + 0.12 * sin(0.25 * T + 3.0 * uv.x));
    return vec2(mix(0.0545, 0.0367, m), mix(0.062, 0.0649, m));
}

// New B from the brush and the bar ring (never inside the message lane).
float seeded(vec2 uv, float b) {
    vec2 brush = vec2(0.55 * sin(0.37 * T), 0.3 * sin(0.53 * T + 1.0));
    if (length(uv - brush) <= 0.018 + 0.03 * M.y) b = max(b, 0.6);
    if (M.z > 0.5) {
        float bar = floor(M.x / 4.0);
        vec2 spot = (vec2(hash(vec2(bar, 1.3)), hash(vec2(bar, 7.1))) - 0.5) * vec2(1.4, 0.8);
        if (abs(length(uv - spot) - 0.05) <= 0.006) b = max(b, 0.7);
    }
    return b;
}

void main() {
#ifdef NEIGHBOUR_PROBE
    o = vec4(neighbour(U.zw), 0.0, 1.0);  // for checking the neighbour reads alone
    return;
#endif
    vec2 uv = centred_uv();
    if (F == 0) {
        o = vec4(1.0, seed_pattern(uv), 0.0, 1.0);
        return;
    }
    vec2 ab;
    vec2 lap = laplacian(ab);
    vec2 fk = regime(uv);
    vec4 text = vec4(0.0);
#ifndef WITHOUT_EXTRAS
    if (U.y > 0.0) text = message(uv);
#endif
    fk = mix(fk, vec2(0.0367, 0.075), text.x);
    fk = mix(fk, vec2(0.03, 0.062), text.y);
    float reaction = ab.x * ab.y * ab.y;
    float a = ab.x + RATE_A * lap.x - reaction + fk.x * (1.0 - ab.x);
    float b = ab.y + RATE_B * lap.y + reaction - (fk.y + fk.x) * ab.y;
    if (text.y > 0.5) b = max(b, text.w < 0.05 ? 0.75 : 0.32 * text.z);
    if (text.x < 0.5) b = seeded(uv, b);
    o = vec4(clamp(a, 0.0, 1.0), clamp(b, 0.0, 1.0), 0.0, 1.0);
}
