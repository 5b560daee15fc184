// Prism scene: ink densities of the solids, shards, glow, registration marks, caption and strip.
#include "scenes/prism.h"
#include <cmath>
#include "draw/font.h"

namespace {

const float PI_F = 3.14159265358979f;
const float PHI = 1.618034f;
// The raw icosahedron corners lie sqrt(1 + PHI^2) = 1.9021 from the centre; dividing by this puts
// them on the unit sphere, so scale is the radius, as for the other solids.
const float ICO_NORM = 1.9021131f;
const float TETRA_A = 0.57735f;
const float CAMERA_Z = 5.2f;
const float FOCAL = 414.0f;
// Unit vector from a surface towards the light; depth grows away from the viewer, so the negative
// z puts the light on the viewer's side.
const prism_vec3 LIGHT = {-0.39801487f, 0.5970223f, -0.696526f};

prism_vec3 ico_verts[12];
const prism_face ICO_FACES[20] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                  {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                  {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                  {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
const prism_vec3 OCTA_VERTS[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const prism_face OCTA_FACES[8] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                  {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
const prism_vec3 TETRA_VERTS[4] = {
    {TETRA_A, TETRA_A, TETRA_A}, {-TETRA_A, -TETRA_A, TETRA_A}, {-TETRA_A, TETRA_A, -TETRA_A}, {TETRA_A, -TETRA_A, -TETRA_A}};
const prism_face TETRA_FACES[4] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};

struct shard {
    float theta, speed, spin, size;
};
shard shards[14];
bool built = false;

// Runs once. The shards take their numbers from one stream seeded with 140, so the order of the
// draws is part of the look: an added or moved draw changes the values after it.
void build() {
    const float raw[12][3] = {{-1, PHI, 0}, {1, PHI, 0}, {-1, -PHI, 0}, {1, -PHI, 0}, {0, -1, PHI}, {0, 1, PHI},
                              {0, -1, -PHI}, {0, 1, -PHI}, {PHI, 0, -1}, {PHI, 0, 1}, {-PHI, 0, -1}, {-PHI, 0, 1}};
    for (int i = 0; i < 12; i++) ico_verts[i] = {raw[i][0] / ICO_NORM, raw[i][1] / ICO_NORM, raw[i][2] / ICO_NORM};
    uint32_t s = 140;
    for (shard& sh : shards) {
        sh.theta = 2.0f * PI_F * mulberry32(&s);
        sh.speed = 0.6f + 0.8f * mulberry32(&s);
        sh.spin = 8.0f * (mulberry32(&s) - 0.5f);
        sh.size = 9.0f + 9.0f * mulberry32(&s);
    }
    built = true;
}

prism_vec3 sub(prism_vec3 a, prism_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(prism_vec3 a, prism_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
prism_vec3 cross(prism_vec3 a, prism_vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Rounds to a whole number of 255ths, as 0.42 gives 107/255. Only the upper end is capped, so
// callers must turn negative densities away first.
float whole_255th(float v) { return roundf(fminf(v, 1.0f) * 255.0f) / 255.0f; }

// Eases from 0 at x = 0 to 1 at x = 1 with an overshoot: near x = 0.58 it peaks at about 1.10, so
// a solid swells before it settles.
float back_out(float x) {
    float m = x - 1.0f;
    return 1.0f + 2.7f * m * m * m + 1.7f * m * m;
}

rgba ink_colour(int ink, float density) {
    return ink == PRISM_INK_ROSE ? rgba{density, 0, 0, 1} : rgba{0, density, 0, 1};
}

void draw_glow(canvas* c, float T) {
    const float pos[3] = {0.0f, 0.7f, 1.0f};
    const rgba cols[3] = {{70.0f / 255.0f, 45.0f / 255.0f, 0, 1}, {25.0f / 255.0f, 18.0f / 255.0f, 0, 1}, {0, 0, 0, 1}};
    fill_radial_gradient(c, 435.2f + 30.0f * sinf(0.2f * T), 151.2f + 16.0f * cosf(0.17f * T), 10.0f, 223.2f, 3, pos,
                         cols, BLEND_ADD);
}

void draw_solids(canvas* c, float T, float bars, float span_bars, const scene_clock* clock) {
    if (bars < 0) return;
    // The exit runs over the last 0.75 bar of the span, for a 16-bar span from bar 15.25 to 16,
    // and shrinks the solids to nothing.
    float out = ease_out_cubic(clampf((bars - (span_bars - 0.75f)) / 0.75f, 0, 1));
    float O = -0.08f * clock->kick;
    float kscale = 1.0f + 0.07f * clock->kick;
    float fb = floorf(clock->beats);
    float fr = 1.0f - (clock->beats - fb);
    // The beat count with its fraction eased: 3.5 beats give fr = 0.5 and B = 3 + 1 - 0.125 =
    // 3.875. It meets the next whole beat without a jump, so rotations driven by B rush at the
    // start of a beat and then nearly stop.
    float B = fb + 1.0f - fr * fr * fr;
    float m[9];

    float x = fminf(bars / 1.2f, 1.0f);
    if (x > 0) {
        float scale = back_out(x) * 1.45f * kscale * (1.0f - out);
        if (scale > 0.01f) {
            rotation_matrix(0.22f * B + 0.15f * T, 0.39f * B, 0.1f * T, m);
            draw_solid(c, ico_verts, 12, ICO_FACES, 20, m, {0, O, 0}, scale, PRISM_INK_ROSE, 0.42f, 0.16f, 0.55f);
        }
    }
    if (bars > 4) {
        float scale = back_out(fminf(bars - 4.0f, 1.0f)) * 0.82f * kscale * (1.0f - out);
        if (scale > 0.01f) {
            rotation_matrix(-0.31f * B, -0.4f * T - 0.2f * B, 0.12f * B, m);
            draw_solid(c, OCTA_VERTS, 6, OCTA_FACES, 8, m, {0, O, 0}, scale, PRISM_INK_BLUE, 0.6f, 0.22f, 0.7f);
        }
    }
    if (bars > 8) {
        float scale = back_out(fminf((bars - 8.0f) / 0.8f, 1.0f)) * 0.42f * kscale * (1.0f - out);
        for (int i = 0; i < 2 && scale > 0.01f; i++) {
            // The pair sits half a turn apart and moves half a turn per bar, a full orbit in two
            // bars. The z swing of 1.3 stays well inside CAMERA_Z, so neither passes the camera.
            float psi = (float)i * PI_F + PI_F * bars;
            float dy = i == 0 ? -0.25f : 0.25f;
            rotation_matrix(2.0f * T + (float)i, 0.5f * B, T, m);
            prism_vec3 off = {2.25f * cosf(psi), 0.55f * sinf(psi) + dy + O, 1.3f * sinf(psi)};
            draw_solid(c, TETRA_VERTS, 4, TETRA_FACES, 4, m, off, scale, PRISM_INK_BLUE, 0.75f, 0.3f, 0.8f);
        }
    }
}

void draw_snare_burst(canvas* c, float snare) {
    // The negated test also turns NaN away, and it keeps the logarithm below finite.
    if (!(snare > 0.02f)) return;
    // Turns the decaying pulse back into elapsed time: 1 gives v = 0 and the 0.02 limit gives
    // about 0.56, so the ring grows from radius 40 to about 275 without any stored state.
    float v = -logf(snare) / 7.0f;
    stroke_ring(c, 320, 180, 420.0f * v + 40.0f, 1.5f, rgba{0, 0, snare * 230.0f / 255.0f, 1}, BLEND_ADD);
    rgba blue = {0, 235.0f / 255.0f, 0, 1};
    for (const shard& sh : shards) {
        float dist = 60.0f + 340.0f * v * sh.speed;
        float cx = 320.0f + cosf(sh.theta) * dist, cy = 180.0f + 0.62f * sinf(sh.theta) * dist;
        float phi = sh.spin * v + sh.theta;
        float A = sh.size * snare;
        float cp = cosf(phi), sp = sinf(phi);
        const float lx[3] = {0, 0.87f * A, -0.87f * A}, ly[3] = {-A, 0.5f * A, 0.5f * A};
        float X[3], Y[3];
        for (int k = 0; k < 3; k++) {
            X[k] = cx + lx[k] * cp - ly[k] * sp;
            Y[k] = cy + lx[k] * sp + ly[k] * cp;
        }
        fill_triangle(c, X[0], Y[0], X[1], Y[1], X[2], Y[2], blue, BLEND_ADD);
    }
}

void draw_furniture(canvas* c) {
    const rgba key = {0, 0, 1, 1};
    // Position and inward direction of each corner mark; the signs mirror one drawing, with arms 4
    // pixels outwards and 12 inwards.
    const float corners[4][4] = {{14, 14, 1, 1}, {626, 14, -1, 1}, {14, 346, 1, -1}, {626, 346, -1, -1}};
    for (const auto& k : corners) {
        float x = k[0], y = k[1], dx = k[2], dy = k[3];
        draw_line(c, x - 4 * dx, y, x + 12 * dx, y, 1, key, BLEND_ADD);
        draw_line(c, x, y - 4 * dy, x, y + 12 * dy, 1, key, BLEND_ADD);
    }
    stroke_ring(c, 320, 16, 5, 1, key, BLEND_ADD);
    draw_line(c, 311, 16, 329, 16, 1, key, BLEND_ADD);
    draw_line(c, 320, 7, 320, 25, 1, key, BLEND_ADD);
    draw_text(c, FONT_MONO, 9, "GRIM OPAL  /  PRISM  /  2 INKS + KEY  /  140 BPM", 32, 344, -1, 1, key, BLEND_ADD);
    for (int k = 1; k <= 4; k++) {
        float v = roundf((float)k * 0.25f * 255.0f) / 255.0f;
        float x = 560.0f + 12.0f * (float)(k - 1);
        fill_rect(c, x, 338, 10, 5, rgba{v, 0, 0, 1}, BLEND_ADD);
        fill_rect(c, x, 344, 10, 5, rgba{0, v, 0, 1}, BLEND_ADD);
    }
}

}  // namespace

void rotation_matrix(float a, float b, float c, float m[9]) {
    float sa = sinf(a), ca = cosf(a), sb = sinf(b), cb = cosf(b), sc = sinf(c), cc = cosf(c);
    m[0] = cb * cc;
    m[1] = sa * sb * cc - ca * sc;
    m[2] = ca * sb * cc + sa * sc;
    m[3] = cb * sc;
    m[4] = sa * sb * sc + ca * cc;
    m[5] = ca * sb * sc - sa * cc;
    m[6] = -sb;
    m[7] = sa * cb;
    m[8] = ca * cb;
}

void draw_solid(canvas* cv, const prism_vec3* verts, int vert_count, const prism_face* faces, int face_count,
                const float m[9], prism_vec3 offset, float scale, int ink, float lit, float back, float edge) {
    prism_vec3 P[12];
    float sx[12], sy[12];
    if (vert_count > 12) vert_count = 12;
    for (int i = 0; i < vert_count; i++) {
        prism_vec3 v = verts[i];
        P[i].x = (m[0] * v.x + m[1] * v.y + m[2] * v.z) * scale + offset.x;
        P[i].y = (m[3] * v.x + m[4] * v.y + m[5] * v.z) * scale + offset.y;
        P[i].z = (m[6] * v.x + m[7] * v.y + m[8] * v.z) * scale + offset.z + CAMERA_Z;
        // The camera sits at the origin looking along +z, so a vertex needs a positive depth. At
        // depth 5.2 one unit spans 414 / 5.2, about 80 pixels.
        sx[i] = 320.0f + FOCAL * P[i].x / P[i].z;
        sy[i] = 180.0f - FOCAL * P[i].y / P[i].z;
    }
    prism_vec3 centre = {offset.x, offset.y, offset.z + CAMERA_Z};
    for (int f = 0; f < face_count; f++) {
        const prism_face& fc = faces[f];
        prism_vec3 p0 = P[fc.a], p1 = P[fc.b], p2 = P[fc.c];
        prism_vec3 n = cross(sub(p1, p0), sub(p2, p0));
        float len = sqrtf(dot(n, n));
        if (len != 0) n = {n.x / len, n.y / len, n.z / len};
        prism_vec3 cen = {(p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f, (p0.z + p1.z + p2.z) / 3.0f};
        // Flips the normal to point away from the solid's centre, so the face tables need no
        // consistent winding. This holds for convex solids built around their own origin.
        if (dot(sub(cen, centre), n) < 0) n = {-n.x, -n.y, -n.z};
        float density;
        // With the camera at the origin, cen is also the view direction: a normal along it belongs
        // to a far face, which is still drawn, at the flat back density. Near faces range from
        // 0.45 to 1 times lit, for lit = 0.42 from 48/255 to 107/255.
        if (dot(cen, n) >= 0) density = back;
        else density = (fmaxf(dot(n, LIGHT), 0.0f) * 0.55f + 0.45f) * lit;
        density = density < 0 ? 0.0f : whole_255th(density);
        fill_triangle(cv, sx[fc.a], sy[fc.a], sx[fc.b], sy[fc.b], sx[fc.c], sy[fc.c], ink_colour(ink, density), BLEND_ADD);
    }
    if (!(edge > 0)) return;
    rgba key = {0, 0, roundf(255.0f * edge) / 255.0f, 1};
    // Each edge of a closed solid belongs to two faces, so its key density is added twice.
    for (int f = 0; f < face_count; f++) {
        const int idx[3] = {faces[f].a, faces[f].b, faces[f].c};
        for (int e = 0; e < 3; e++) {
            int i0 = idx[e], i1 = idx[(e + 1) % 3];
            draw_line(cv, sx[i0], sy[i0], sx[i1], sy[i1], 1.1f, key, BLEND_ADD);
        }
    }
}

void scene_prism(canvas* c, float seconds, float span, const scene_clock* clock) {
    if (!built) build();
    float T = seconds;
    // The drawing after this adds to the canvas, so it must start from zero density or successive
    // frames would build up.
    canvas_fill(c, rgba{0, 0, 0, 1}, BLEND_NORMAL);
    draw_glow(c, T);
    draw_solids(c, T, clock->bars, span / (float)SCENE_SECONDS_PER_BAR, clock);
    draw_snare_burst(c, clock->snare);
    draw_furniture(c);
}
