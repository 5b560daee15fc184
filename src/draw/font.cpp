#include "draw/font.h"

#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "draw/blend.h"
#include "draw/glyph_wide.h"
#include "embedded/embedded.h"
#include <SDL.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

static font_slot slots[FONT_COUNT];

// What the glyph loop keeps beside each bitmap, made when a font is loaded:
// - the bitmap inside a border of zero texels (one before, two after, on both axes), so a sample
//   reads its four texels without bounds checks: outside texels count as 0 anyway;
// - the bounding box of the texels above each of a ladder of values, so a draw can leave out the
//   pixels whose sample cannot reach the value at which its coverage becomes positive.
const int INK_LEVELS = 64;  // level m: texels > 4m

struct glyph_extra {
    unsigned char* padded;       // (w + 3) * (h + 3) bytes; texel (i, j) at (j + 1) * (w + 3) + i + 1
    short box[INK_LEVELS][4];    // first column, last column, first row, last row; none: first > last
};

static glyph_extra extras[FONT_COUNT][256];

static void extra_release(int slot)
{
    for (glyph_extra& e : extras[slot]) std::free(e.padded);
    std::memset(extras[slot], 0, sizeof(extras[slot]));
}

static void extra_build(int slot)
{
    for (int code = 0; code < 256; ++code) {
        const glyph& g = slots[slot].glyphs[code];
        glyph_extra& e = extras[slot][code];
        if (!g.sdf || g.w <= 0 || g.h <= 0) continue;
        const int pw = g.w + 3, ph = g.h + 3;
        e.padded = (unsigned char*)std::calloc((size_t)pw * (size_t)ph, 1);
        if (e.padded)
            for (int j = 0; j < g.h; ++j) std::memcpy(e.padded + (size_t)(j + 1) * pw + 1, g.sdf + (size_t)j * g.w, (size_t)g.w);
        int bound[256][4];  // box of the texels of each value
        for (int v = 0; v < 256; ++v) {
            bound[v][0] = bound[v][2] = 1 << 20;
            bound[v][1] = bound[v][3] = -1;
        }
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i) {
                int* b = bound[g.sdf[j * g.w + i]];
                if (i < b[0]) b[0] = i;
                if (i > b[1]) b[1] = i;
                if (j < b[2]) b[2] = j;
                if (j > b[3]) b[3] = j;
            }
        int box[4] = {1 << 20, -1, 1 << 20, -1};
        for (int v = 255; v >= 1; --v) {  // v - 1 is the highest level whose box takes value v
            const int* b = bound[v];
            if (b[0] < box[0]) box[0] = b[0];
            if (b[1] > box[1]) box[1] = b[1];
            if (b[2] < box[2]) box[2] = b[2];
            if (b[3] > box[3]) box[3] = b[3];
            if ((v - 1) % 4 == 0) {
                short* out = e.box[(v - 1) / 4];
                if (box[1] < 0) {
                    out[0] = out[2] = 1;
                    out[1] = out[3] = 0;
                } else {
                    for (int q = 0; q < 4; ++q) out[q] = (short)box[q];
                }
            }
        }
    }
}

static const struct {
    const char* file;
    int build_height;
} font_files[FONT_COUNT] = {
    {"fonts/Orbitron-Regular.ttf", 96},
    {"fonts/SpaceMono-Regular.ttf", 64},
    {"fonts/SpaceMono-Bold.ttf", 64},
    {"fonts/Lato-Italic.ttf", 64},
};

static void slot_release(font_slot* f)
{
    extra_release((int)(f - slots));
    for (glyph& g : f->glyphs)
        if (g.sdf) stbtt_FreeSDF(g.sdf, nullptr);
    std::memset(f, 0, sizeof(*f));
}

// The distance fields of one font are independent of each other: they are built by a few worker
// threads taking codes in turn (the main thread works too); each glyph record has one writer.
struct glyph_build {
    font_slot* f;
    int units_per_em;
    std::atomic<int> next;
};

static void build_one(font_slot* f, int units_per_em, int code)
{
    glyph& g = f->glyphs[code];
    int index = stbtt_FindGlyphIndex(&f->info, code);
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&f->info, index, &advance, &bearing);
    g.advance = (float)advance / (float)units_per_em;
    g.sdf = stbtt_GetGlyphSDF(&f->info, f->scale, index, 8, 128, 16.0f, &g.w, &g.h, &g.xoff, &g.yoff);
    if (!g.sdf) g.w = g.h = g.xoff = g.yoff = 0;
}

static int SDLCALL build_worker(void* user)
{
    glyph_build* b = (glyph_build*)user;
    for (;;) {
        int n = b->next.fetch_add(1);
        if (n >= 95 + 96) break;
        build_one(b->f, b->units_per_em, n < 95 ? 32 + n : 160 + (n - 95));  // 32..126, 160..255
    }
    return 0;
}

static void build_glyphs(font_slot* f, int units_per_em)
{
    glyph_build b;
    b.f = f;
    b.units_per_em = units_per_em;
    b.next.store(0);
    SDL_Thread* workers[7];
    int cpus = SDL_GetCPUCount(), count = 0;
    for (int i = 0; i < 7 && i < cpus - 1; ++i) {
        workers[count] = SDL_CreateThread(build_worker, "glyphs", &b);
        if (!workers[count]) break;
        ++count;
    }
    build_worker(&b);
    for (int i = 0; i < count; ++i) SDL_WaitThread(workers[i], nullptr);
}

int font_load(int slot, const unsigned char* data, size_t size, int build_height)
{
    if (slot < 0 || slot >= FONT_COUNT || !data || size < 12) return 1;
    font_slot* f = &slots[slot];
    slot_release(f);
    int start = stbtt_GetFontOffsetForIndex(data, 0);
    if (start < 0 || (size_t)start >= size || !stbtt_InitFont(&f->info, data, start)) {
        std::memset(f, 0, sizeof(*f));
        return 1;
    }
    const unsigned char* head = data + f->info.head;
    int units_per_em = (head[18] << 8) | head[19];
    if (units_per_em <= 0) {
        std::memset(f, 0, sizeof(*f));
        return 1;
    }
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);
    f->build_height = build_height;
    f->scale = stbtt_ScaleForMappingEmToPixels(&f->info, (float)build_height);
    f->ascent = (float)ascent / (float)units_per_em;
    f->descent = (float)descent / (float)units_per_em;
    build_glyphs(f, units_per_em);
    extra_build(slot);
    return 0;
}

int fonts_init()
{
    for (int i = 0; i < FONT_COUNT; ++i) {
        size_t size = 0;
        const unsigned char* data = find_embedded(font_files[i].file, &size);
        int rc = font_load(i, data, size, font_files[i].build_height);
        if (rc) return rc;
    }
    return 0;
}

const font_slot* font_get(int slot)
{
    if (slot < 0 || slot >= FONT_COUNT) return nullptr;
    return &slots[slot];
}

int utf8_next(const char** text)
{
    const unsigned char* p = (const unsigned char*)*text;
    unsigned b0 = p[0];
    if (b0 >= 0xC0 && b0 <= 0xDF && p[1] != 0) {
        unsigned code = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        *text += 2;
        return code >= 256 ? 63 : (int)code;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && p[1] != 0 && p[2] != 0) {
        unsigned code = ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        *text += 3;
        if (code == 0x2019) return 39;
        return code >= 256 ? 63 : (int)code;
    }
    *text += 1;
    return (int)b0;
}

float glyph_advance(int slot, float size, int code)
{
    if (slot < 0 || slot >= FONT_COUNT) return 0.0f;
    return size * slots[slot].glyphs[code & 255].advance;
}

float text_width(int slot, float size, const char* text)
{
    float w = 0.0f;
    if (slot < 0 || slot >= FONT_COUNT || !text) return w;
    while (*text) w += size * slots[slot].glyphs[utf8_next(&text)].advance;
    return w;
}

void draw_text(canvas* c, int slot, float size, const char* text, float x, float y, int halign, int valign,
               const rgba& colour, int mode)
{
    if (!text || !*text || slot < 0 || slot >= FONT_COUNT) return;
    const font_slot& f = slots[slot];
    float w = text_width(slot, size, text);
    if (halign == 0)
        x -= w / 2.0f;
    else if (halign > 0)
        x -= w;
    if (valign == 1) y += (f.ascent + f.descent) * size / 2.0f;
    while (*text) {
        int code = utf8_next(&text);
        draw_glyph(c, slot, size, code, 0.0f, 0.0f, 0.0f, x, y, colour, mode);
        x += size * f.glyphs[code].advance;
    }
}

void draw_glyph_centred(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                        float x, float y, const rgba& colour, int mode)
{
    if (slot < 0 || slot >= FONT_COUNT) return;
    const font_slot& f = slots[slot];
    code &= 255;
    float pen_x = x - size * f.glyphs[code].advance / 2.0f;
    float base_y = y + (f.ascent + f.descent) * size / 2.0f;
    draw_glyph(c, slot, size, code, pivot_x, pivot_y, angle, pen_x, base_y, colour, mode);
}

namespace {

using namespace draw_blend;

inline float texel(const glyph& g, int i, int j)
{
    if (i < 0 || j < 0 || i >= g.w || j >= g.h) return 0.0f;
    return (float)g.sdf[j * g.w + i];
}

#if DRAW_X86
// All bits set in the lanes whose bit is set in the four-bit mask.
inline __m128 lane_mask(int bits)
{
    const __m128i b = _mm_set1_epi32(bits), sel = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, sel), sel));
}

// The four texels of a sample in one word: (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1), low
// byte first; built in registers (four narrow stores read back as one vector would stall).
inline __m128i texel_word(const unsigned char* p, int pw)
{
    // two neighbouring bytes of each row in one load (the same four bytes in the same order)
    uint16_t top, bottom;
    std::memcpy(&top, p, 2);
    std::memcpy(&bottom, p + pw, 2);
    return _mm_cvtsi32_si128((int)((uint32_t)top | (uint32_t)bottom << 16));
}
#endif

// Coverage of a pixel whose sample has this value, as the glyph loop computes it.
inline float coverage_of(float value, float k) { return (value - 128.0f) * 0.0625f * k + 0.5f; }

// The part of the bitmap that can give a positive coverage at scale k, in texels: a pixel whose
// four texels all lie outside it samples at most 4m (plus a few units in the last place: the
// bilinear weights sum to one), and coverage grows with the value, so coverage_of(4m + 1) <= 0
// leaves it undrawn. The box is that of level m, the highest level for which this holds; false
// when nothing can show. Without such a level the whole bitmap and its one-texel rim count.
bool ink_box(const glyph& g, const glyph_extra& e, float k, int box[4])
{
    int lo = 0, hi = INK_LEVELS - 1, best = -1;
    if (coverage_of(1.0f, k) > 0.0f) hi = -1;  // not even level 0: small sizes
    while (lo <= hi) {
        int m = (lo + hi) / 2;
        if (coverage_of((float)(4 * m + 1), k) <= 0.0f) {
            best = m;
            lo = m + 1;
        } else {
            hi = m - 1;
        }
    }
    if (best < 0) {
        box[0] = -1;
        box[1] = g.w;
        box[2] = -1;
        box[3] = g.h;
        return true;
    }
    const short* b = e.box[best];
    if (b[0] > b[1]) return false;
    for (int q = 0; q < 4; ++q) box[q] = b[q];
    return true;
}

// The glyph loop for one blend mode. A pixel can only show if the texels of its sample meet the
// ink box [ia, ib] x [ja, jb], that is if ia - 1 <= u < ib + 1 and ja - 1 <= v < jb + 1. Rows are
// narrowed to the columns whose local coordinates can fall in that range, widened by two pixels
// (far beyond the rounding of the coordinates); the exact skip and coverage tests still decide
// every pixel that is visited.
template <int MODE>
void glyph_t(canvas* c, const glyph& g, const glyph_extra& ex, const int box[4], float k, float x0, float y0,
             float cs, float sn, float pivot_x, float pivot_y, int px0, int px1, int py0, int py1,
             const rgba& colour)
{
    const source src(colour);
    const float wf = (float)g.w, hf = (float)g.h;
    const double lx0 = (double)x0 + ((double)box[0] - 0.5) * k, lx1 = (double)x0 + ((double)box[1] + 1.5) * k;
    const double ly0 = (double)y0 + ((double)box[2] - 0.5) * k, ly1 = (double)y0 + ((double)box[3] + 1.5) * k;
    const bool use_cos = std::fabs(cs) >= 0.01f, use_sin = std::fabs(sn) >= 0.01f;
    // with no sine every row meets the same columns
    const bool fixed_span = sn == 0.0f;
    int fixed_a = px0, fixed_e = px1;
    for (int py = py0; py < py1; ++py) {
        unsigned char* line = c->px + (size_t)py * c->w * 4;
        const float dy = (float)py + 0.5f - pivot_y;
        int a = px0, e = px1;
        if (fixed_span && py > py0) {
            a = fixed_a;
            e = fixed_e;
        } else {
            double dlo = -1e30, dhi = 1e30;  // range of dx = centre - pivot x
            if (use_cos) {
                double p = (lx0 - (double)sn * dy) / cs, q = (lx1 - (double)sn * dy) / cs;
                dlo = max_of(dlo, min_of(p, q));
                dhi = min_of(dhi, max_of(p, q));
            }
            if (use_sin) {
                double p = ((double)cs * dy - ly1) / sn, q = ((double)cs * dy - ly0) / sn;
                dlo = max_of(dlo, min_of(p, q));
                dhi = min_of(dhi, max_of(p, q));
            }
            if (!(dlo <= dhi)) {
                a = e = px0;
            } else {
                double first = ceil_d(dlo + pivot_x - 0.5) - 2.0, end = floor_d(dhi + pivot_x - 0.5) + 3.0;
                if (first > a) a = first < e ? (int)first : e;
                if (end < e) e = end > a ? (int)end : a;
            }
            fixed_a = a;
            fixed_e = e;
        }
        if (a >= e) continue;
        int px = a;
#if DRAW_X86
        // four pixels at a time through the same single-precision steps
        const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        const __m128 vcs = _mm_set1_ps(cs), vsn = _mm_set1_ps(sn), vk = _mm_set1_ps(k);
        const __m128 sn_dy = _mm_set1_ps(sn * dy), cs_dy = _mm_set1_ps(cs * dy);
        const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
        const __m128 vx0 = _mm_set1_ps(x0), vy0 = _mm_set1_ps(y0), vpx = _mm_set1_ps(pivot_x);
        const __m128 vw = _mm_set1_ps(wf), vh = _mm_set1_ps(hf);
        const int pw = g.w + 3;
        const __m128 vpw = _mm_set1_ps((float)pw);
        const __m128 planes[4] = {_mm_set1_ps(colour.r), _mm_set1_ps(colour.g), _mm_set1_ps(colour.b),
                                  _mm_set1_ps(colour.a)};
        for (; px < e; px += 4) {
            __m128 centre = _mm_add_ps(_mm_add_ps(_mm_set1_ps((float)px), lane), half);
            __m128 dx = _mm_sub_ps(centre, vpx);
            __m128 lx = _mm_add_ps(_mm_mul_ps(vcs, dx), sn_dy);
            __m128 ly = _mm_sub_ps(cs_dy, _mm_mul_ps(vsn, dx));
            __m128 u = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(lx, vx0), vk), half);
            __m128 v = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(ly, vy0), vk), half);
            __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, minus_one), _mm_cmpge_ps(v, minus_one)),
                                       _mm_and_ps(_mm_cmple_ps(u, vw), _mm_cmple_ps(v, vh)));
            int live = _mm_movemask_ps(inside);
            if (e - px < 4) live &= (1 << (e - px)) - 1;
            if (!live) continue;
            // floor of values between -1 and the bitmap size
            __m128 fi = _mm_cvtepi32_ps(_mm_cvttps_epi32(u)), fj = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
            fi = _mm_sub_ps(fi, _mm_and_ps(_mm_cmpgt_ps(fi, u), one));
            fj = _mm_sub_ps(fj, _mm_and_ps(_mm_cmpgt_ps(fj, v), one));
            __m128 fx = _mm_sub_ps(u, fi), fy = _mm_sub_ps(v, fj);
            __m128i t00, t10, t01, t11;
            if (ex.padded) {
                // texel (i, j) of the bordered bitmap; lanes left out read its first byte
                __m128 at = _mm_add_ps(_mm_mul_ps(_mm_add_ps(fj, one), vpw), _mm_add_ps(fi, one));
                alignas(16) int idx[4];
                _mm_store_si128((__m128i*)idx, _mm_and_si128(_mm_cvttps_epi32(at), _mm_castps_si128(inside)));
                const unsigned char* t = ex.padded;
                const __m128i words = _mm_unpacklo_epi64(
                    _mm_unpacklo_epi32(texel_word(t + idx[0], pw), texel_word(t + idx[1], pw)),
                    _mm_unpacklo_epi32(texel_word(t + idx[2], pw), texel_word(t + idx[3], pw)));
                const __m128i low = _mm_set1_epi32(255);
                t00 = _mm_and_si128(words, low);
                t10 = _mm_and_si128(_mm_srli_epi32(words, 8), low);
                t01 = _mm_and_si128(_mm_srli_epi32(words, 16), low);
                t11 = _mm_srli_epi32(words, 24);
            } else {
                alignas(16) int ii[4], jj[4];
                _mm_store_si128((__m128i*)ii, _mm_cvttps_epi32(fi));
                _mm_store_si128((__m128i*)jj, _mm_cvttps_epi32(fj));
                int q[4][4] = {};
                for (int n = 0; n < 4; ++n) {
                    if (!(live >> n & 1)) continue;
                    q[0][n] = (int)texel(g, ii[n], jj[n]);
                    q[1][n] = (int)texel(g, ii[n] + 1, jj[n]);
                    q[2][n] = (int)texel(g, ii[n], jj[n] + 1);
                    q[3][n] = (int)texel(g, ii[n] + 1, jj[n] + 1);
                }
                t00 = _mm_setr_epi32(q[0][0], q[0][1], q[0][2], q[0][3]);
                t10 = _mm_setr_epi32(q[1][0], q[1][1], q[1][2], q[1][3]);
                t01 = _mm_setr_epi32(q[2][0], q[2][1], q[2][2], q[2][3]);
                t11 = _mm_setr_epi32(q[3][0], q[3][1], q[3][2], q[3][3]);
            }
            __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
            __m128 top = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(t00), gx), _mm_mul_ps(_mm_cvtepi32_ps(t10), fx));
            __m128 bottom = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(t01), gx), _mm_mul_ps(_mm_cvtepi32_ps(t11), fx));
            __m128 value = _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy));
            __m128 cov = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(value, _mm_set1_ps(128.0f)),
                                                          _mm_set1_ps(0.0625f)), vk), half);
            const __m128 shows = _mm_cmpgt_ps(cov, _mm_setzero_ps());
            live &= _mm_movemask_ps(shows);
            if (!live) continue;
            if (px + 4 <= c->w) {
                // lanes past the row's end are outside `inside` or were cut from `live` above
                const __m128 use = _mm_and_ps(_mm_and_ps(inside, shows), lane_mask(live));
                blend4<MODE>(line + px * 4, planes, _mm_min_ps(cov, one), use);
                continue;
            }
            alignas(16) float cv[4];
            _mm_store_ps(cv, _mm_min_ps(cov, one));
            for (int n = 0; n < 4; ++n)
                if (live >> n & 1) blend<MODE>(line + (px + n) * 4, src, cv[n]);
        }
#endif
        for (; px < e; ++px) {
            float dx = (float)px + 0.5f - pivot_x;
            float lx = cs * dx + sn * dy;
            float ly = cs * dy - sn * dx;
            float u = (lx - x0) / k - 0.5f;
            float v = (ly - y0) / k - 0.5f;
            if (u < -1.0f || v < -1.0f || u > wf || v > hf) continue;
            float fi = std::floor(u), fj = std::floor(v);
            int i = (int)fi, j = (int)fj;
            float fx = u - fi, fy = v - fj;
            float value = (texel(g, i, j) * (1.0f - fx) + texel(g, i + 1, j) * fx) * (1.0f - fy) +
                          (texel(g, i, j + 1) * (1.0f - fx) + texel(g, i + 1, j + 1) * fx) * fy;
            float cov = coverage_of(value, k);
            if (cov < 0.0f) continue;
            if (cov > 1.0f) cov = 1.0f;
            if (cov > 0.0f) blend<MODE>(line + px * 4, src, cov);
        }
    }
}

#if DRAW_X86
}  // namespace

namespace draw_wide {

static int wide_state = -1;  // -1 not yet decided, 0 four-wide, 1 eight-wide
static int wide_forced = -1;

bool glyph_wide_on()
{
    if (wide_forced >= 0) return wide_forced == 1 && __builtin_cpu_supports("avx2");
    if (wide_state < 0) wide_state = (__builtin_cpu_supports("avx2") && !std::getenv("GX_NO_AVX2")) ? 1 : 0;
    return wide_state == 1;
}

void glyph_wide_force(int on) { wide_forced = on < 0 ? -1 : (on ? 1 : 0); }

}  // namespace draw_wide

namespace {

using namespace draw_blend;

// Unrotated glyphs (angle 0: cosine 1, sine a zero). Then lx = dx and ly = dy exactly in every
// row and column (adding or subtracting a zero changes nothing but the sign of a zero, which the
// next subtraction of x0 or y0 removes), so u depends on the column only and v on the row only:
// the columns' texel positions and weights are worked out once per glyph, each row adds its own,
// and the samples and coverages are the same single-precision steps as in glyph_t.
const int FLAT_MAX = 2048;                // wider spans take glyph_t
alignas(16) int flat_col[FLAT_MAX + 8];   // bordered column i + 1 of the sample, 0 where left out
alignas(16) int flat_in[FLAT_MAX + 8];    // all bits where -1 <= u <= w
alignas(16) float flat_fx[FLAT_MAX + 8];  // u - floor(u)
alignas(16) float flat_gx[FLAT_MAX + 8];  // 1 - that

template <int MODE>
bool glyph_flat(canvas* c, const glyph& g, const glyph_extra& ex, const int box[4], float k, float x0, float y0,
                float sn, float pivot_x, float pivot_y, int px0, int px1, int py0, int py1, const rgba& colour)
{
    if (!ex.padded) return false;
    const float cs = 1.0f;
    int a = px0, e = px1;
    // With the whole bitmap and its rim as the ink box, the columns its samples can meet reach
    // beyond the glyph's own pixel range on both sides by more than half a pixel (1.5 texels plus
    // two pixels less the one of the rounding to whole pixels), while the single-precision corners
    // of that range are off by less than a fifth of a pixel where pivot and pen lie within 2^20:
    // so only a box inside the bitmap narrows them.
    const bool whole = box[0] == -1 && box[1] == g.w && std::fabs(pivot_x) < 1048576.0f && std::fabs(x0) < 1048576.0f;
    if (!whole) {
        const double lx0 = (double)x0 + ((double)box[0] - 0.5) * k, lx1 = (double)x0 + ((double)box[1] + 1.5) * k;
        double first = ceil_d(lx0 + pivot_x - 0.5) - 2.0, end = floor_d(lx1 + pivot_x - 0.5) + 3.0;
        if (first > a) a = first < e ? (int)first : e;
        if (end < e) e = end > a ? (int)end : a;
        if (a >= e) return true;
    }
    const int n = e - a;
    if (n > FLAT_MAX) return false;

    const float wf = (float)g.w, hf = (float)g.h;
    const int pw = g.w + 3;
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
    const __m128 vk = _mm_set1_ps(k);
    int q0 = -1, q1 = 0;
    {
        // lx = cos * dx + sin * dy is dx itself: times 1 and plus a zero product change nothing (dx
        // is never -0: it is a difference of finite values)
        const __m128 vx0 = _mm_set1_ps(x0), vpx = _mm_set1_ps(pivot_x), vw = _mm_set1_ps(wf);
        for (int q = 0; q < n; q += 4) {
            __m128 centre = _mm_add_ps(_mm_add_ps(_mm_set1_ps((float)(a + q)), lane), half);
            __m128 lx = _mm_sub_ps(centre, vpx);
            __m128 u = _mm_sub_ps(_mm_div_ps(_mm_sub_ps(lx, vx0), vk), half);
            __m128 in = _mm_and_ps(_mm_cmpge_ps(u, minus_one), _mm_cmple_ps(u, vw));
            if (n - q < 4) in = _mm_and_ps(in, lane_mask((1 << (n - q)) - 1));
            __m128 fi = _mm_cvtepi32_ps(_mm_cvttps_epi32(u));
            fi = _mm_sub_ps(fi, _mm_and_ps(_mm_cmpgt_ps(fi, u), one));
            __m128 fx = _mm_sub_ps(u, fi);
            __m128i col = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(fi, one)), _mm_castps_si128(in));
            _mm_store_si128((__m128i*)(flat_col + q), col);
            _mm_store_si128((__m128i*)(flat_in + q), _mm_castps_si128(in));
            _mm_store_ps(flat_fx + q, fx);
            _mm_store_ps(flat_gx + q, _mm_sub_ps(one, fx));
            // the first and the last column inside (u grows with the column: they are one run)
            const unsigned bits = (unsigned)_mm_movemask_ps(in);
            if (bits) {
                if (q0 < 0) q0 = q + __builtin_ctz(bits);
                q1 = q + 32 - __builtin_clz(bits);
            }
        }
    }
    // columns whose sample lies outside the bitmap are never drawn: the rows start at the first
    // column inside and stop after the last, so fewer groups of four are visited
    if (q0 < 0) return true;
    if (draw_wide::glyph_wide_on()) {
        draw_wide::flat_plan p;
        p.padded = ex.padded;
        p.pw = pw;
        p.col = flat_col;
        p.in = flat_in;
        p.fx = flat_fx;
        p.gx = flat_gx;
        p.a = a;
        p.q0 = q0;
        p.q1 = q1;
        p.py0 = py0;
        p.py1 = py1;
        p.k = k;
        p.y0 = y0;
        p.hf = hf;
        p.pivot_y = pivot_y;
        draw_wide::flat_rows8<MODE>(c, p, colour);
        return true;
    }
    for (int q = q1; q < q0 + ((q1 - q0 + 3) & ~3); ++q) {
        flat_in[q] = 0;
        flat_col[q] = 0;
    }
    const source src(colour);
    const __m128 planes[4] = {_mm_set1_ps(colour.r), _mm_set1_ps(colour.g), _mm_set1_ps(colour.b),
                              _mm_set1_ps(colour.a)};
    const __m128i low = _mm_set1_epi32(255);
    const float dx_a = (float)a + 0.5f - pivot_x;
    // One or two columns left over after the whole groups of four: those of successive rows share
    // one group (each lane with its own row weights and texels, the same steps), blended through
    // a copy of their pixels. Every such pixel lies inside the canvas (a + q1 <= px1).
    const int tail = (q1 - q0) & 3;
    const int q_main = (tail == 1 || tail == 2) ? q1 - tail : q1;
    alignas(16) float tfx[4] = {}, tgx[4] = {}, tfy[4] = {}, tgy[4] = {};
    const unsigned char* ttex[4] = {ex.padded, ex.padded, ex.padded, ex.padded};
    unsigned char* tdst[4] = {};
    int tcount = 0;
    auto flush_tail = [&]() {
        const __m128i words = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(texel_word(ttex[0], pw), texel_word(ttex[1], pw)),
            _mm_unpacklo_epi32(texel_word(ttex[2], pw), texel_word(ttex[3], pw)));
        const __m128 t00 = _mm_cvtepi32_ps(_mm_and_si128(words, low));
        const __m128 t10 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low));
        const __m128 t01 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low));
        const __m128 t11 = _mm_cvtepi32_ps(_mm_srli_epi32(words, 24));
        const __m128 fx = _mm_load_ps(tfx), gx = _mm_load_ps(tgx);
        const __m128 vfy = _mm_load_ps(tfy), vgy = _mm_load_ps(tgy);
        __m128 top = _mm_add_ps(_mm_mul_ps(t00, gx), _mm_mul_ps(t10, fx));
        __m128 bottom = _mm_add_ps(_mm_mul_ps(t01, gx), _mm_mul_ps(t11, fx));
        __m128 value = _mm_add_ps(_mm_mul_ps(top, vgy), _mm_mul_ps(bottom, vfy));
        __m128 cov = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(value, _mm_set1_ps(128.0f)),
                                                      _mm_set1_ps(0.0625f)), vk), half);
        const __m128 use = _mm_and_ps(lane_mask((1 << tcount) - 1), _mm_cmpgt_ps(cov, _mm_setzero_ps()));
        const int live = _mm_movemask_ps(use);
        if (live) {
            uint32_t w[4] = {};
            for (int l = 0; l < tcount; ++l) std::memcpy(w + l, tdst[l], 4);
            __m128i r = blend4_px<MODE>(_mm_setr_epi32((int)w[0], (int)w[1], (int)w[2], (int)w[3]), planes,
                                        _mm_min_ps(cov, one), use);
            for (int l = 0; l < tcount; ++l) {
                if (live >> l & 1) {
                    const uint32_t b = (uint32_t)_mm_cvtsi128_si32(r);
                    std::memcpy(tdst[l], &b, 4);
                }
                r = _mm_srli_si128(r, 4);
            }
        }
        tcount = 0;
    };
    for (int py = py0; py < py1; ++py) {
        const float dy = (float)py + 0.5f - pivot_y;
        const float ly = cs * dy - sn * dx_a;
        const float v = (ly - y0) / k - 0.5f;
        if (!(v >= -1.0f && v <= hf)) continue;
        const float fj = floor_f(v);
        const float fy = v - fj;
        const __m128 vfy = _mm_set1_ps(fy), vgy = _mm_set1_ps(1.0f - fy);
        const unsigned char* t = ex.padded + ((int)fj + 1) * pw;
        unsigned char* line = c->px + (size_t)py * c->w * 4;
        for (int q = q_main; q < q1; ++q) {
            if (!flat_in[q]) continue;
            tfx[tcount] = flat_fx[q];
            tgx[tcount] = flat_gx[q];
            tfy[tcount] = fy;
            tgy[tcount] = 1.0f - fy;
            ttex[tcount] = t + flat_col[q];
            tdst[tcount] = line + (a + q) * 4;
            if (++tcount == 4) flush_tail();
        }
        for (int q = q0; q < q_main; q += 4) {
            const __m128 in = _mm_loadu_ps((const float*)(const void*)(flat_in + q));
            if (!_mm_movemask_ps(in)) continue;
            // the four texels of each lane
            const __m128i words = _mm_unpacklo_epi64(
                _mm_unpacklo_epi32(texel_word(t + flat_col[q], pw), texel_word(t + flat_col[q + 1], pw)),
                _mm_unpacklo_epi32(texel_word(t + flat_col[q + 2], pw), texel_word(t + flat_col[q + 3], pw)));
            const __m128 t00 = _mm_cvtepi32_ps(_mm_and_si128(words, low));
            const __m128 t10 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low));
            const __m128 t01 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low));
            const __m128 t11 = _mm_cvtepi32_ps(_mm_srli_epi32(words, 24));
            const __m128 fx = _mm_loadu_ps(flat_fx + q), gx = _mm_loadu_ps(flat_gx + q);
            __m128 top = _mm_add_ps(_mm_mul_ps(t00, gx), _mm_mul_ps(t10, fx));
            __m128 bottom = _mm_add_ps(_mm_mul_ps(t01, gx), _mm_mul_ps(t11, fx));
            __m128 value = _mm_add_ps(_mm_mul_ps(top, vgy), _mm_mul_ps(bottom, vfy));
            __m128 cov = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(value, _mm_set1_ps(128.0f)),
                                                          _mm_set1_ps(0.0625f)), vk), half);
            const __m128 use = _mm_and_ps(in, _mm_cmpgt_ps(cov, _mm_setzero_ps()));
            const int live = _mm_movemask_ps(use);
            if (!live) continue;
            const int px = a + q;
            if (px + 4 <= c->w) {
                blend4<MODE>(line + px * 4, planes, _mm_min_ps(cov, one), use);
            } else {
                alignas(16) float cv[4];
                _mm_store_ps(cv, _mm_min_ps(cov, one));
                for (int l = 0; l < 4; ++l)
                    if (live >> l & 1) blend<MODE>(line + (px + l) * 4, src, cv[l]);
            }
        }
    }
    if (tcount) flush_tail();
    return true;
}
#endif

// Pixel range [first, end) of the float range lo..hi, clipped to the canvas (see pixel_range).
inline void clip_range(float lo, float hi, int size, int* first, int* end)
{
    float f = floor_f(lo), e = ceil_f(hi);
    *first = f > 0.0f ? (f < (float)size ? (int)f : size) : 0;
    *end = e < (float)size ? (e > 0.0f ? (int)e : 0) : size;
}

// Narrows [first, end) to the pixels within two of the double range lo..hi.
inline void narrow_to(double lo, double hi, int* first, int* end)
{
    double a = floor_d(lo) - 2.0, b = ceil_d(hi) + 2.0;
    if (a > (double)*first) *first = a < (double)*end ? (int)a : *end;
    if (b < (double)*end) *end = b > (double)*first ? (int)b : *first;
}

}  // namespace

void draw_glyph(canvas* c, int slot, float size, int code, float pivot_x, float pivot_y, float angle,
                float pen_x, float baseline_y, const rgba& colour, int mode)
{
    if (slot < 0 || slot >= FONT_COUNT) return;
    const font_slot& f = slots[slot];
    const glyph& g = f.glyphs[code & 255];
    const glyph_extra& ex = extras[slot][code & 255];
    if (!g.sdf || f.build_height <= 0) return;
    float k = size / (float)f.build_height;
    if (!(k > 0.0f)) return;
    float x0 = pen_x + (float)g.xoff * k, x1 = x0 + (float)g.w * k;
    float y0 = baseline_y + (float)g.yoff * k, y1 = y0 + (float)g.h * k;
    // cos 0 is 1 and sin 0 is the zero itself, sign included
    float cs = angle == 0.0f ? 1.0f : std::cos(angle), sn = angle == 0.0f ? angle : std::sin(angle);
    float lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
    if (angle == 0.0f) {
        // Each corner maps to the pivot plus the corner: times 1 changes nothing and the products
        // with the zero sine are zeros, which change no sum but the sign of a zero one (the pixel
        // range cannot tell). Rounding keeps the order, so x0 and y0 give the low ends. A corner
        // that is not finite draws nothing either way (a zero product becomes not-a-number there).
        lo_x = pivot_x + x0;
        hi_x = pivot_x + x1;
        lo_y = pivot_y + y0;
        hi_y = pivot_y + y1;
    } else {
        float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) {
            float X = pivot_x + cx[i] * cs - cy[i] * sn;
            float Y = pivot_y + cx[i] * sn + cy[i] * cs;
            if (i == 0 || X < lo_x) lo_x = X;
            if (i == 0 || X > hi_x) hi_x = X;
            if (i == 0 || Y < lo_y) lo_y = Y;
            if (i == 0 || Y > hi_y) hi_y = Y;
        }
    }
    if (!(lo_x <= hi_x) || !(lo_y <= hi_y)) return;
    int px0, px1, py0, py1;
    clip_range(lo_x, hi_x, c->w, &px0, &px1);
    clip_range(lo_y, hi_y, c->h, &py0, &py1);
    if (px0 >= px1 || py0 >= py1) return;
    int box[4];
    if (!ink_box(g, ex, k, box)) return;
    if (box[0] > 0 || box[1] < g.w - 1 || box[2] > 0 || box[3] < g.h - 1) {
        // the pixels around the ink box: its corners mapped to the canvas
        double bx[2] = {(double)x0 + ((double)box[0] - 0.5) * k, (double)x0 + ((double)box[1] + 1.5) * k};
        double by[2] = {(double)y0 + ((double)box[2] - 0.5) * k, (double)y0 + ((double)box[3] + 1.5) * k};
        double blo_x = 1e30, bhi_x = -1e30, blo_y = 1e30, bhi_y = -1e30;
        for (int i = 0; i < 4; ++i) {
            double X = pivot_x + bx[i & 1] * cs - by[i >> 1] * sn;
            double Y = pivot_y + bx[i & 1] * sn + by[i >> 1] * cs;
            blo_x = min_of(blo_x, X);
            bhi_x = max_of(bhi_x, X);
            blo_y = min_of(blo_y, Y);
            bhi_y = max_of(bhi_y, Y);
        }
        narrow_to(blo_x, bhi_x, &px0, &px1);
        narrow_to(blo_y, bhi_y, &py0, &py1);
        if (px0 >= px1 || py0 >= py1) return;
    }
#if DRAW_X86
    if (angle == 0.0f) {
        bool done;
        switch (clean_mode(mode)) {
        case BLEND_ADD: done = glyph_flat<BLEND_ADD>(c, g, ex, box, k, x0, y0, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour); break;
        case BLEND_MULTIPLY:
            done = glyph_flat<BLEND_MULTIPLY>(c, g, ex, box, k, x0, y0, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
            break;
        case BLEND_SCREEN:
            done = glyph_flat<BLEND_SCREEN>(c, g, ex, box, k, x0, y0, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
            break;
        default:
            done = glyph_flat<BLEND_NORMAL>(c, g, ex, box, k, x0, y0, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
            break;
        }
        if (done) return;
    }
#endif
    switch (clean_mode(mode)) {
    case BLEND_ADD:
        glyph_t<BLEND_ADD>(c, g, ex, box, k, x0, y0, cs, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
        break;
    case BLEND_MULTIPLY:
        glyph_t<BLEND_MULTIPLY>(c, g, ex, box, k, x0, y0, cs, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
        break;
    case BLEND_SCREEN:
        glyph_t<BLEND_SCREEN>(c, g, ex, box, k, x0, y0, cs, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
        break;
    default:
        glyph_t<BLEND_NORMAL>(c, g, ex, box, k, x0, y0, cs, sn, pivot_x, pivot_y, px0, px1, py0, py1, colour);
        break;
    }
}
