// The distance images of the font module: the exact squared distance transform and the logo's
// distance image of a text (declared in draw/font.h).
#include "draw/font.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

// Exact squared distance transform of one line by the lower envelope of parabolas.
static void dt_line(const double* f, int n, double* d, int* v, double* z)
{
    int k = 0;
    v[0] = 0;
    // While the envelope is built, v[0..k] holds the origins of its parabolas from left to right,
    // and parabola v[k] is the lowest between z[k] and z[k+1]. That takes one more entry in z than
    // in v.
    z[0] = -1e20;
    z[1] = 1e20;
    for (int q = 1; q < n; ++q) {
        // s is where the parabolas rooted at q and v[k] cross: with f 0 at both 0 and 2, s = 4 / 4
        // = 1.
        double s = ((f[q] + (double)q * q) - (f[v[k]] + (double)v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        // A crossing at or left of z[k] means parabola v[k] is nowhere the lowest, so it is
        // dropped. With inputs near 1e20 at most, s stays above z[0], which keeps k from going
        // below 0.
        while (s <= z[k]) {
            --k;
            s = ((f[q] + (double)q * q) - (f[v[k]] + (double)v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = 1e20;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        double e = (double)(q - v[k]);
        d[q] = e * e + f[v[k]];
    }
}

// Squared distance from each pixel to the nearest one of class cls (nonzero or zero mask), columns
// first, then rows over the column results. The caller frees the block; null on bad input or short
// memory.
double* distance_transform(const unsigned char* mask, int width, int height, int cls)
{
    if (!mask || width <= 0 || height <= 0) return nullptr;
    size_t count = (size_t)width * (size_t)height;
    int n = width > height ? width : height;
    double* out = (double*)std::malloc(count * sizeof(double));
    double* f = (double*)std::calloc((size_t)n, sizeof(double));
    double* d = (double*)std::malloc((size_t)n * sizeof(double));
    double* z = (double*)std::malloc((size_t)(n + 1) * sizeof(double));
    int* v = (int*)std::malloc((size_t)n * sizeof(int));
    if (!out || !f || !d || !z || !v) {
        std::free(out);
        out = nullptr;
    } else {
        // 1e20 stands for infinity but stays finite, so subtracting two of them in dt_line gives
        // 0, not NaN.
        for (size_t i = 0; i < count; ++i) out[i] = ((mask[i] != 0) == (cls != 0)) ? 0.0 : 1e20;
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) f[y] = out[(size_t)y * width + x];
            dt_line(f, height, d, v, z);
            for (int y = 0; y < height; ++y) out[(size_t)y * width + x] = d[y];
        }
        for (int y = 0; y < height; ++y) {
            double* row = out + (size_t)y * width;
            // The row is copied because dt_line still reads f[v[k]] after writing earlier entries
            // of d.
            std::memcpy(f, row, (size_t)width * sizeof(double));
            dt_line(f, width, row, v, z);
        }
    }
    std::free(f);
    std::free(d);
    std::free(z);
    std::free(v);
    return out;
}

unsigned char* text_distance_image(const char* text, int* width, int* height)
{
    const int W = 1024, H = 256;
    canvas* c = canvas_create(W, H);
    unsigned char* mask = (unsigned char*)std::malloc((size_t)W * H);
    unsigned char* image = (unsigned char*)std::malloc((size_t)W * H);
    double* din = nullptr;
    double* dout = nullptr;
    if (c && mask && image) {
        float w = text_width(FONT_DISPLAY, 190.0f, text);
        float size = 190.0f, y = 135.6f;
        if (w > 940.0f) {
            // 178600 is 190 * 940: a text 1880 wide at size 190 is drawn at 95.
            size = std::trunc(178600.0f / w);
            y = 128.0f + 0.04f * size;
        }
        rgba white = {1.0f, 1.0f, 1.0f, 1.0f};
        draw_text(c, FONT_DISPLAY, size, text, 512.0f, y, 0, 1, white, BLEND_NORMAL);
        for (int i = 0; i < W * H; ++i) mask[i] = c->px[i * 4 + 3] >= 128 ? 1 : 0;
        din = distance_transform(mask, W, H, 1);
        dout = distance_transform(mask, W, H, 0);
    }
    // Any earlier failed allocation also ends here, since both pointers are then still null.
    if (!din || !dout) {
        std::free(image);
        image = nullptr;
    } else {
        for (int yy = 0; yy < H; ++yy) {
            for (int x = 0; x < W; ++x) {
                size_t i = (size_t)yy * W + x;
                // Signed distance, negative inside the glyphs, with -32..32 pixels mapped to
                // 0..255: 16 pixels outside gives 191.25, stored as 191.
                double v = ((std::sqrt(din[i]) - std::sqrt(dout[i])) / 64.0 + 0.5) * 255.0;
                unsigned char b = v < 0.0 ? 0 : (v > 255.0 ? 255 : (unsigned char)std::round(v));
                // Rows are stored bottom to top.
                image[(size_t)(H - 1 - yy) * W + x] = b;
            }
        }
    }
    std::free(din);
    std::free(dout);
    std::free(mask);
    canvas_free(c);
    if (image) {
        if (width) *width = W;
        if (height) *height = H;
    }
    return image;
}
