// Points scene: precomputed clouds, the morph, the camera and the splat and tone map.
#include "scenes/points.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "draw/font.h"

namespace {

const float PI_F = 3.14159265358979f;
const float CAMERA_DIST = 4.2f;
const float SCREEN_SCALE = 2.2f * 256.5f;

struct vec3 {
    float x, y, z;
};

vec3* clouds[4] = {nullptr, nullptr, nullptr, nullptr};
float (*table)[4] = nullptr;
float ramp[256][3];
float* accum = nullptr;  // R, G, B planes of 960x540 each
bool ready = false;
bool empty_mask = false;

// The box of buffer pixels that splats touched (x0..x1, y0..y1 exclusive); outside it the buffers are 0.
struct pixel_box {
    int x0, y0, x1, y1;
};
const pixel_box EMPTY_BOX = {SCENE_W, SCENE_H, 0, 0};
pixel_box touched = EMPTY_BOX;

vec3 knot_centre(float t) {
    return {0.45f * (cosf(t) + 2.0f * cosf(2.0f * t)), 0.45f * (sinf(t) - 2.0f * sinf(2.0f * t)), 0.45f * -sinf(3.0f * t)};
}

vec3 normalised(vec3 v) {
    float l = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? vec3{v.x / l, v.y / l, v.z / l} : v;
}

void build_title_cloud(vec3* out) {
    canvas* mask = canvas_create(960, 160);
    int n = 0;
    int* cand = (int*)malloc(sizeof(int) * 960 * 160);
    if (mask && cand) {
        if (!empty_mask) {
            float size = 128.0f;
            float w = text_width(FONT_DISPLAY, size, "GRIM OPAL");
            if (w > 920.0f) size = 920.0f / w * 128.0f;
            rgba white = {1, 1, 1, 1};
            draw_text(mask, FONT_DISPLAY, size, "GRIM OPAL", 480, 84, 0, 1, white, BLEND_NORMAL);
        }
        for (int i = 0; i < 960 * 160; i++)
            if (mask->px[i * 4 + 3] > 128) cand[n++] = i;
    }
    uint32_t s = 4;
    for (int i = 0; i < POINTS_COUNT; i++) {
        float px = 480, py = 84;
        if (n > 0) {
            int c = cand[scene_pick(mulberry32(&s), n)];
            px = (float)(c % 960);
            py = (float)(c / 960);
        }
        float jx = mulberry32(&s), jy = mulberry32(&s), jz = mulberry32(&s);
        out[i] = {(px + jx - 0.5f - 480.0f) / 150.0f, -(py + jy - 0.5f - 84.0f) / 150.0f, 0.3f * (jz - 0.5f)};
    }
    free(cand);
    canvas_free(mask);
}

void build_ramp() {
    const char* keys[5] = {"#ffc8dd", "#cdb4db", "#bde0fe", "#b9fbc0", "#ffd6a5"};
    rgba k[5];
    for (int i = 0; i < 5; i++) k[i] = hex_colour(keys[i], 1);
    for (int i = 0; i < 256; i++) {
        float x = 4.0f * (float)i / 255.0f;
        int s = (int)floorf(x);
        if (s > 3) s = 3;
        float f = x - (float)s;
        float r = k[s].r + (k[s + 1].r - k[s].r) * f;
        float g = k[s].g + (k[s + 1].g - k[s].g) * f;
        float b = k[s].b + (k[s + 1].b - k[s].b) * f;
        float Y = 0.3f * r + 0.59f * g + 0.11f * b;
        ramp[i][0] = clampf(Y + 3.2f * (r - Y), 0, 1);
        ramp[i][1] = clampf(Y + 3.2f * (g - Y), 0, 1);
        ramp[i][2] = clampf(Y + 3.2f * (b - Y), 0, 1);
    }
}

// The stepped beat count: each beat eases forward by one.
float stepped_beats(float beats) {
    float fb = floorf(beats);
    float m = 1.0f - (beats - fb);
    return fb + 1.0f - m * m * m;
}

void splat(int ix, int iy, float fx, float fy, const float col[3]) {
    const size_t plane = (size_t)SCENE_W * SCENE_H;
    float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    size_t o = (size_t)ix + (size_t)iy * SCENE_W;
    if (ix < touched.x0) touched.x0 = ix;
    if (iy < touched.y0) touched.y0 = iy;
    if (ix + 2 > touched.x1) touched.x1 = ix + 2;
    if (iy + 2 > touched.y1) touched.y1 = iy + 2;
    for (int ch = 0; ch < 3; ch++) {
        float* b = accum + plane * ch + o;
        float v = col[ch];
        b[0] += v * w00;
        b[1] += v * w10;
        b[SCENE_W] += v * w01;
        b[SCENE_W + 1] += v * w11;
    }
}

// Reinhard-like curve over the night background, one channel byte.
inline unsigned char tone_byte(float v, float bg) {
    float m = v / (0.6f * v + 1.0f) + bg;
    return (unsigned char)(int)((m < 1.0f ? m : 1.0f) * 255.0f);
}

// Zeroes the touched box of the three buffers (the rest is zero already).
void clear_touched() {
    const size_t plane = (size_t)SCENE_W * SCENE_H;
    if (touched.x0 < touched.x1) {
        size_t n = sizeof(float) * (size_t)(touched.x1 - touched.x0);
        for (int ch = 0; ch < 3; ch++)
            for (int y = touched.y0; y < touched.y1; y++)
                memset(accum + plane * ch + (size_t)y * SCENE_W + touched.x0, 0, n);
    }
    touched = EMPTY_BOX;
}

void tone_map(canvas* c) {
    const size_t plane = (size_t)SCENE_W * SCENE_H;
    const float bg_r = 28.0f / 255.0f, bg_g = 24.0f / 255.0f, bg_b = 48.0f / 255.0f;
    // Pixels that received no particle are the background, computed once.
    const unsigned char empty_bytes[4] = {tone_byte(0, bg_r), tone_byte(0, bg_g), tone_byte(0, bg_b), 255};
    uint32_t empty;
    memcpy(&empty, empty_bytes, 4);
    uint32_t* out = (uint32_t*)(void*)c->px;
    for (int y = 0; y < SCENE_H; y++) {
        uint32_t* row = out + (size_t)y * SCENE_W;
        bool inside = y >= touched.y0 && y < touched.y1;
        int x0 = inside ? touched.x0 : SCENE_W, x1 = inside ? touched.x1 : SCENE_W;
        for (int x = 0; x < x0; x++) row[x] = empty;
        for (int x = x1; x < SCENE_W; x++) row[x] = empty;
        for (int x = x0; x < x1; x++) {
            size_t i = (size_t)y * SCENE_W + x;
            float r = accum[i], g = accum[plane + i], b = accum[2 * plane + i];
            if (r == 0 && g == 0 && b == 0) {
                row[x] = empty;
                continue;
            }
            unsigned char* o = (unsigned char*)(row + x);
            o[0] = tone_byte(r, bg_r);
            o[1] = tone_byte(g, bg_g);
            o[2] = tone_byte(b, bg_b);
            o[3] = 255;
        }
    }
}

}  // namespace

int points_init() {
    for (int k = 0; k < 4; k++)
        if (!clouds[k]) clouds[k] = (vec3*)malloc(sizeof(vec3) * POINTS_COUNT);
    if (!table) table = (float(*)[4])malloc(sizeof(float) * 4 * POINTS_COUNT);
    if (!accum) accum = (float*)calloc((size_t)SCENE_W * SCENE_H * 3, sizeof(float));
    if (!clouds[0] || !clouds[1] || !clouds[2] || !clouds[3] || !table || !accum) return 1;

    uint32_t s = 2026;
    for (int i = 0; i < POINTS_COUNT; i++) {
        float a = 2.39996f * (float)i;
        float y = 1.0f - 2.0f * (float)i / 16383.0f;
        float r = sqrtf(fmaxf(1.0f - y * y, 0.0f));
        float d = 4.5f + 1.5f * mulberry32(&s);
        clouds[0][i] = {cosf(a) * r * d, y * d, sinf(a) * r * d};
    }
    for (int i = 0; i < POINTS_COUNT; i++) {
        float R = 0.28f + 0.13f * (float)(i % 14);
        float ang = 2.0f * PI_F * mulberry32(&s);
        float h = 0.03f * (mulberry32(&s) - 0.5f);
        clouds[1][i] = {cosf(ang) * R, h, sinf(ang) * R};
    }
    for (int j = 0; j < POINTS_COUNT; j++) {
        float th = 2.0f * PI_F * (float)j / 16384.0f;
        vec3 C = knot_centre(th), C1 = knot_centre(th + 0.001f);
        vec3 T = normalised({C1.x - C.x, C1.y - C.y, C1.z - C.z});
        vec3 N = normalised({-T.y, T.x, 0});
        vec3 B = {T.y * N.z - T.z * N.y, T.z * N.x - T.x * N.z, T.x * N.y - T.y * N.x};
        float phi = 2.0f * PI_F * mulberry32(&s);
        float rho = 0.15f * sqrtf(mulberry32(&s));
        float cp = cosf(phi), sp = sinf(phi);
        clouds[2][j] = {C.x + rho * (cp * N.x + sp * B.x), C.y + rho * (cp * N.y + sp * B.y), C.z + rho * (cp * N.z + sp * B.z)};
    }
    for (int i = 0; i < POINTS_COUNT; i++)
        for (int k = 0; k < 4; k++) table[i][k] = mulberry32(&s);
    build_title_cloud(clouds[3]);
    build_ramp();
    ready = true;
    return 0;
}

int points_stage(float t, float* v) {
    int stage;
    float o;
    if (t < 4.0f) {
        stage = 0;
        o = t;
    } else if (t < 8.0f) {
        stage = 1;
        o = t - 4.0f;
    } else {
        stage = 2;
        o = t - 8.0f;
    }
    *v = t < 0 ? 0.0f : ease_out_cubic(fminf(o, 1.0f));
    return stage;
}

void points_cloud_point(int k, int i, float* x, float* y, float* z) {
    *x = clouds[k][i].x;
    *y = clouds[k][i].y;
    *z = clouds[k][i].z;
}

void points_force_empty_mask(int empty) { empty_mask = empty != 0; }

void scene_points(canvas* c, float seconds, float span, const scene_clock* clock) {
    if (!ready || c->w != SCENE_W || c->h != SCENE_H) return;
    float t = clock->bars, T = seconds;
    float span_bars = span / 1.7143469f;
    float kick = clock->kick, snare = clock->snare;
    float v;
    int stage = points_stage(t, &v);
    float m0 = clampf(2.0f * (t - (span_bars - 0.5f)), 0, 1);
    m0 *= m0;
    float yaw = 0.06f * stepped_beats(clock->beats) + 0.35f * T;
    float pitch = 0.18f * sinf(0.4f * T) - 0.35f;
    if (stage == 2) {
        yaw = 0.35f * sinf(0.6f * T) * v + yaw * (1.0f - v);
        pitch = pitch * (1.0f - v);
    }
    float cy = cosf(yaw), sy = sinf(yaw), cpi = cosf(pitch), spi = sinf(pitch);
    clear_touched();

    const vec3* from = clouds[stage];
    const vec3* to = clouds[stage + 1];
    bool from_rings = stage == 1, to_rings = stage == 0;
    float ripple_t = 3.0f * T;
    float hue_t = 0.03f * T;
    for (int i = 0; i < POINTS_COUNT; i++) {
        const float* r = table[i];
        float f = smoothstep01(clampf((v - 0.45f * r[0]) / 0.55f, 0, 1));
        vec3 F = from[i], G = to[i];
        if (from_rings) F.y += 0.12f * sinf(4.0f * hypotf(F.x, F.z) - ripple_t);
        if (to_rings) G.y += 0.12f * sinf(4.0f * hypotf(G.x, G.z) - ripple_t);
        float s = (2.5f * r[2] + 1.5f) * m0 + 0.55f * sinf(PI_F * f);
        float px = F.x + (G.x - F.x) * f + 2.0f * s * (r[1] - 0.5f);
        float py = F.y + (G.y - F.y) * f + 2.0f * s * (r[2] - 0.5f);
        float pz = F.z + (G.z - F.z) * f + 2.0f * s * (r[3] - 0.5f);
        float len = sqrtf(px * px + py * py + pz * pz);
        float push = 1.0f + (0.12f * r[1] + 0.08f) * kick / (len + 0.0001f);
        px *= push;
        py *= push;
        pz *= push;
        float x1 = cy * px + sy * pz;
        float z1 = cy * pz - sy * px;
        float y2 = cpi * py - spi * z1;
        float Q = spi * py + cpi * z1;
        float D = CAMERA_DIST + Q;
        if (D < 0.5f) continue;
        float X = x1 * SCREEN_SCALE / D + 480.0f;
        float Y = 270.0f - y2 * SCREEN_SCALE / D;
        if (!(X >= 0 && X < 959.0f && Y >= 0 && Y < 539.0f)) continue;
        float q = (Q + 1.6f) / 3.2f, l, h;
        if (q < 0) {
            l = 0;
            h = 1;
        } else {
            q = fminf(q, 1.0f);
            l = 0.75f * q;
            h = 1.0f - 0.6f * q;
        }
        float hv = 0.2f * r[3] + l + hue_t;
        int ri = (int)((hv - floorf(hv)) * 255.0f);
        float gain = (1.0f + 0.6f * snare * r[0]) * h;
        float col[3] = {ramp[ri][0] * gain, ramp[ri][1] * gain, ramp[ri][2] * gain};
        int ix = (int)X, iy = (int)Y;
        splat(ix, iy, X - (float)ix, Y - (float)iy, col);
    }
    tone_map(c);
    const float pos[2] = {0, 1};
    const rgba cols[2] = {hex_colour("#cdb4db", 0.08f * kick + 0.1f), hex_colour("#cdb4db", 0.0f)};
    fill_radial_gradient(c, 480, 270, 20, 528, 2, pos, cols, BLEND_SCREEN);
}
