// Points scene: precomputed clouds, the morph, the camera and the splat and tone map.
//
// The particle loop and the tone map have a plain form, one particle and one pixel at a time, and a
// four-wide SSE2 form through the same single-precision steps that gives their bytes (points_use_plain
// chooses the plain forms; the tests compare them over the show). Both forms tone-map only the runs of
// pixels that particles reached and zero the buffers as they read them. What the four-wide forms save on
// the show's busiest frames (the closing burst; one core, about 4.4 -> 2.7 ms a frame in all): the tone
// map 0.7 ms; the particles 0.7 ms, of which 0.2 ms for asking for a group's buffer lines while the next
// group is placed and 0.1 ms for not calling sinf for particles that have ended their morph.
#include "scenes/points.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
float* accum = nullptr;  // R, G, B planes of 960x540 each, 0 between frames
bool ready = false;
bool empty_mask = false;
bool plain_forms = false;  // the particles and the tone map one at a time (points_use_plain)

// Which runs of 16 pixels of each buffer row splats reached this frame (a run is a cache line's worth of
// each plane); outside them the buffers are 0.
enum { RUN = 16, RUNS = SCENE_W / RUN };
static_assert(SCENE_W % RUN == 0, "rows of whole runs");
unsigned char lit[SCENE_H][RUNS];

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
            draw_title_mask(mask, 128.0f, 920.0f, 480, 84);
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
    lit[iy][ix / RUN] = lit[iy][(ix + 1) / RUN] = 1;
    lit[iy + 1][ix / RUN] = lit[iy + 1][(ix + 1) / RUN] = 1;
    for (int ch = 0; ch < 3; ch++) {
        float* b = accum + plane * ch + o;
        float v = col[ch];
        b[0] += v * w00;
        b[1] += v * w10;
        b[SCENE_W] += v * w01;
        b[SCENE_W + 1] += v * w11;
    }
}

// The night background under the particles, per channel.
const float BG[3] = {28.0f / 255.0f, 24.0f / 255.0f, 48.0f / 255.0f};

// Reinhard-like curve over the night background, one channel byte.
inline unsigned char tone_byte(float v, float bg) {
    float m = v / (0.6f * v + 1.0f) + bg;
    return (unsigned char)(int)((m < 1.0f ? m : 1.0f) * 255.0f);
}

// Tone-maps n pixels of the three buffers into out and zeroes the buffers there, one pixel at a time.
void tone_span_plain(float* r, float* g, float* b, uint32_t* out, int n) {
    for (int x = 0; x < n; x++) {
        unsigned char* o = (unsigned char*)(out + x);
        o[0] = tone_byte(r[x], BG[0]);
        o[1] = tone_byte(g[x], BG[1]);
        o[2] = tone_byte(b[x], BG[2]);
        o[3] = 255;
        r[x] = g[x] = b[x] = 0;
    }
}

#ifdef __SSE2__
// tone_byte of four values, through the same single-precision steps (the byte in the low 8 bits).
inline __m128i tone4(__m128 v, float bg) {
    __m128 m = v / (0.6f * v + 1.0f) + bg;
    return _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(m, _mm_set1_ps(1.0f)) * 255.0f), _mm_set1_epi32(0xff));
}

// tone_span_plain four pixels at a time (the rest one at a time).
void tone_span_sse2(float* r, float* g, float* b, uint32_t* out, int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i R = tone4(_mm_loadu_ps(r + x), BG[0]), G = tone4(_mm_loadu_ps(g + x), BG[1]);
        __m128i B = tone4(_mm_loadu_ps(b + x), BG[2]), A = _mm_set1_epi32((int)0xff000000u);
        __m128i px = _mm_or_si128(_mm_or_si128(R, _mm_slli_epi32(G, 8)), _mm_or_si128(_mm_slli_epi32(B, 16), A));
        _mm_storeu_si128((__m128i*)(void*)(out + x), px);
        _mm_storeu_ps(r + x, _mm_setzero_ps());
        _mm_storeu_ps(g + x, _mm_setzero_ps());
        _mm_storeu_ps(b + x, _mm_setzero_ps());
    }
    tone_span_plain(r + x, g + x, b + x, out + x, n - x);
}
#endif

// The canvas from the buffers; the buffers are zero again afterwards.
void tone_map(canvas* c) {
    const size_t plane = (size_t)SCENE_W * SCENE_H;
    // Runs that no particle reached are the background, computed once.
    const unsigned char empty_bytes[4] = {tone_byte(0, BG[0]), tone_byte(0, BG[1]), tone_byte(0, BG[2]), 255};
    uint32_t empty;
    memcpy(&empty, empty_bytes, 4);
    for (int y = 0; y < SCENE_H; y++)
        for (int k = 0; k < RUNS; k++) {
            uint32_t* out = (uint32_t*)(void*)c->px + (size_t)y * SCENE_W + k * RUN;
            if (!lit[y][k]) {
                for (int x = 0; x < RUN; x++) out[x] = empty;
                continue;
            }
            lit[y][k] = 0;
            float* r = accum + (size_t)y * SCENE_W + k * RUN;
#ifdef __SSE2__
            if (!plain_forms) {
                tone_span_sse2(r, r + plane, r + 2 * plane, out, RUN);
                continue;
            }
#endif
            tone_span_plain(r, r + plane, r + 2 * plane, out, RUN);
        }
}

// What a frame's particles share: the morph, the burst, the pulses, the hue drift, the camera, the clouds.
struct frame_view {
    float v, m0, kick, snare, ripple_t, hue_t;
    float cy, sy, cpi, spi;
    const vec3 *from, *to;
    bool from_rings, to_rings;
};

// Splats particle i, seen at (X, Y) with hue offset l and brightness h.
void paint(const frame_view& fv, int i, float X, float Y, float l, float h) {
    const float* r = table[i];
    float hv = 0.2f * r[3] + l + fv.hue_t;
    int ri = (int)((hv - floorf(hv)) * 255.0f);
    float gain = (1.0f + 0.6f * fv.snare * r[0]) * h;
    float col[3] = {ramp[ri][0] * gain, ramp[ri][1] * gain, ramp[ri][2] * gain};
    int ix = (int)X, iy = (int)Y;
    splat(ix, iy, X - (float)ix, Y - (float)iy, col);
}

// The particles one at a time.
void particles_plain(const frame_view& fv) {
    for (int i = 0; i < POINTS_COUNT; i++) {
        const float* r = table[i];
        float f = smoothstep01(clampf((fv.v - 0.45f * r[0]) / 0.55f, 0, 1));
        vec3 F = fv.from[i], G = fv.to[i];
        if (fv.from_rings) F.y += 0.12f * sinf(4.0f * hypotf(F.x, F.z) - fv.ripple_t);
        if (fv.to_rings) G.y += 0.12f * sinf(4.0f * hypotf(G.x, G.z) - fv.ripple_t);
        float s = (2.5f * r[2] + 1.5f) * fv.m0 + 0.55f * sinf(PI_F * f);
        float px = F.x + (G.x - F.x) * f + 2.0f * s * (r[1] - 0.5f);
        float py = F.y + (G.y - F.y) * f + 2.0f * s * (r[2] - 0.5f);
        float pz = F.z + (G.z - F.z) * f + 2.0f * s * (r[3] - 0.5f);
        float len = sqrtf(px * px + py * py + pz * pz);
        float push = 1.0f + (0.12f * r[1] + 0.08f) * fv.kick / (len + 0.0001f);
        px *= push;
        py *= push;
        pz *= push;
        float x1 = fv.cy * px + fv.sy * pz;
        float z1 = fv.cy * pz - fv.sy * px;
        float y2 = fv.cpi * py - fv.spi * z1;
        float Q = fv.spi * py + fv.cpi * z1;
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
        paint(fv, i, X, Y, l, h);
    }
}

#ifdef __SSE2__
typedef int mask4 __attribute__((vector_size(16)));  // a comparison of four floats: -1 where true, else 0

// Four particles from first on, placed on screen (those in mask) and waiting for their paint.
struct placed_group {
    int first, mask;
    float X[4], Y[4], l[4], h[4];
};

void paint_group(const frame_view& fv, const placed_group& g) {
    for (int k = 0; k < 4; k++)
        if (g.mask & (1 << k)) paint(fv, g.first + k, g.X[k], g.Y[k], g.l[k], g.h[k]);
}

// Asks for the buffer lines that the group's splats will add to.
void fetch_group(const placed_group& g) {
    for (int k = 0; k < 4; k++) {
        if (!(g.mask & (1 << k))) continue;
        const float* b = accum + (size_t)(int)g.X[k] + (size_t)(int)g.Y[k] * SCENE_W;
        for (int ch = 0; ch < 3; ch++, b += (size_t)SCENE_W * SCENE_H) {
            _mm_prefetch((const char*)b, _MM_HINT_T0);
            _mm_prefetch((const char*)(b + SCENE_W), _MM_HINT_T0);
        }
    }
}

// particles_plain four particles at a time, through the same single-precision steps; the sines, the
// colours and the splats one particle at a time, in order. A group is painted once the next one is
// placed, so that its buffer lines arrive meanwhile.
void particles_sse2(const frame_view& fv) {
    static_assert(POINTS_COUNT % 4 == 0, "whole groups of four");
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    placed_group wait = {0, 0, {}, {}, {}, {}};
    const float sin_pi = sinf(PI_F);
    for (int i = 0; i < POINTS_COUNT; i += 4) {
        __m128 r0 = _mm_loadu_ps(table[i]), r1 = _mm_loadu_ps(table[i + 1]);
        __m128 r2 = _mm_loadu_ps(table[i + 2]), r3 = _mm_loadu_ps(table[i + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        // clampf(x, 0, 1) as max(0, x) then min(1, x): -0 and NaN pass through as they do there
        __m128 f = _mm_min_ps(one, _mm_max_ps(zero, (fv.v - 0.45f * r0) / 0.55f));
        f = f * f * (3.0f - 2.0f * f);
        const vec3 *F = fv.from + i, *G = fv.to + i;
        float fk[4], wave[4], Fy[4], Gy[4];
        _mm_storeu_ps(fk, f);
        for (int k = 0; k < 4; k++) {
            wave[k] = fk[k] == 1.0f ? sin_pi : sinf(PI_F * fk[k]);
            Fy[k] = F[k].y;
            Gy[k] = G[k].y;
            if (fv.from_rings) Fy[k] += 0.12f * sinf(4.0f * hypotf(F[k].x, F[k].z) - fv.ripple_t);
            if (fv.to_rings) Gy[k] += 0.12f * sinf(4.0f * hypotf(G[k].x, G[k].z) - fv.ripple_t);
        }
        __m128 Fx = _mm_setr_ps(F[0].x, F[1].x, F[2].x, F[3].x), Fz = _mm_setr_ps(F[0].z, F[1].z, F[2].z, F[3].z);
        __m128 Gx = _mm_setr_ps(G[0].x, G[1].x, G[2].x, G[3].x), Gz = _mm_setr_ps(G[0].z, G[1].z, G[2].z, G[3].z);
        __m128 Fyv = _mm_loadu_ps(Fy), Gyv = _mm_loadu_ps(Gy);
        __m128 s = (2.5f * r2 + 1.5f) * fv.m0 + 0.55f * _mm_loadu_ps(wave);
        __m128 px = Fx + (Gx - Fx) * f + 2.0f * s * (r1 - 0.5f);
        __m128 py = Fyv + (Gyv - Fyv) * f + 2.0f * s * (r2 - 0.5f);
        __m128 pz = Fz + (Gz - Fz) * f + 2.0f * s * (r3 - 0.5f);
        __m128 len = _mm_sqrt_ps(px * px + py * py + pz * pz);
        __m128 push = 1.0f + (0.12f * r1 + 0.08f) * fv.kick / (len + 0.0001f);
        px *= push;
        py *= push;
        pz *= push;
        __m128 x1 = fv.cy * px + fv.sy * pz;
        __m128 z1 = fv.cy * pz - fv.sy * px;
        __m128 y2 = fv.cpi * py - fv.spi * z1;
        __m128 Q = fv.spi * py + fv.cpi * z1;
        __m128 D = CAMERA_DIST + Q;
        __m128 X = x1 * SCREEN_SCALE / D + 480.0f;
        __m128 Y = 270.0f - y2 * SCREEN_SCALE / D;
        mask4 seen = ~(D < 0.5f) & (X >= 0.0f) & (X < 959.0f) & (Y >= 0.0f) & (Y < 539.0f);
        int mask = _mm_movemask_ps((__m128)seen);
        if (!mask) continue;
        __m128 q = (Q + 1.6f) / 3.2f, qc = _mm_min_ps(q, one);  // fminf(q, 1), NaN included
        mask4 behind = q < 0.0f;
        __m128 l = behind ? zero : 0.75f * qc;
        __m128 h = behind ? one : 1.0f - 0.6f * qc;
        paint_group(fv, wait);
        wait.first = i;
        wait.mask = mask;
        _mm_storeu_ps(wait.X, X);
        _mm_storeu_ps(wait.Y, Y);
        _mm_storeu_ps(wait.l, l);
        _mm_storeu_ps(wait.h, h);
        fetch_group(wait);
    }
    paint_group(fv, wait);
}
#endif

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

void points_use_plain(int on) { plain_forms = on != 0; }

void scene_points(canvas* c, float seconds, float span, const scene_clock* clock) {
    if (!ready || c->w != SCENE_W || c->h != SCENE_H) return;
    float t = clock->bars, T = seconds;
    float span_bars = span / (float)SCENE_SECONDS_PER_BAR;
    frame_view fv;
    fv.kick = clock->kick;
    fv.snare = clock->snare;
    int stage = points_stage(t, &fv.v);
    float v = fv.v;
    float m0 = clampf(2.0f * (t - (span_bars - 0.5f)), 0, 1);
    fv.m0 = m0 * m0;
    float yaw = 0.06f * stepped_beats(clock->beats) + 0.35f * T;
    float pitch = 0.18f * sinf(0.4f * T) - 0.35f;
    if (stage == 2) {
        yaw = 0.35f * sinf(0.6f * T) * v + yaw * (1.0f - v);
        pitch = pitch * (1.0f - v);
    }
    fv.cy = cosf(yaw);
    fv.sy = sinf(yaw);
    fv.cpi = cosf(pitch);
    fv.spi = sinf(pitch);
    fv.from = clouds[stage];
    fv.to = clouds[stage + 1];
    fv.from_rings = stage == 1;
    fv.to_rings = stage == 0;
    fv.ripple_t = 3.0f * T;
    fv.hue_t = 0.03f * T;
#ifdef __SSE2__
    if (!plain_forms)
        particles_sse2(fv);
    else
#endif
        particles_plain(fv);
    tone_map(c);
    const float pos[2] = {0, 1};
    const rgba cols[2] = {hex_colour("#cdb4db", 0.08f * fv.kick + 0.1f), hex_colour("#cdb4db", 0.0f)};
    fill_radial_gradient(c, 480, 270, 20, 528, 2, pos, cols, BLEND_SCREEN);
}
