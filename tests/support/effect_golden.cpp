/*
 * Scores a rendered frame against a stored PNG by counting nearly equal colour channels, and
 * builds the draw request for a given bar. golden_match either rewrites the fixture or loads and
 * compares it. A missing or wrongly sized fixture scores 0, and a frame that fails is written as a
 * PNG to the build directory.
 */
#include "support/effect_golden.h"
#include "support/gl_program.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/stb_image_static.h"

double golden_match(const std::vector<float>& rgba, int width, int height, const char* name, std::string* message)
{
    std::string fixture = std::string(GRIM_SOURCE_DIR) + "/tests/fixtures/effects/" + name + ".png";
    const char* regenerate = std::getenv("GX_REGENERATE");
    // An empty GX_REGENERATE counts as unset, so the comparison goes ahead.
    if (regenerate && *regenerate) {
        int r = write_float_png(rgba, width, height, fixture.c_str());
        *message = r == 0 ? "written " + fixture : "could not write " + fixture;
        return r == 0 ? 1.0 : 0.0;
    }
    int fw = 0, fh = 0, fc = 0;
    unsigned char* want = stbi_load(fixture.c_str(), &fw, &fh, &fc, 4);
    std::string actual = std::string(GRIM_BINARY_DIR) + "/" + name + ".actual.png";
    if (!want || fw != width || fh != height) {
        if (want) stbi_image_free(want);
        write_float_png(rgba, width, height, actual.c_str());
        *message = "no reference of " + std::to_string(width) + "x" + std::to_string(height) + " at " + fixture +
                   " (this frame: " + actual + ")";
        return 0.0;
    }
    size_t close = 0, total = (size_t)width * height * 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // The frame runs bottom row first and the PNG top row first, so PNG row 0 of 90 is
                // compared with frame row 89.
                float v = rgba[((size_t)(height - 1 - y) * width + x) * 4 + c];
                v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                int got = (int)std::lround(v * 255.0f);
                int ref = want[((size_t)y * width + x) * 4 + c];
                if (std::abs(got - ref) <= 3) ++close;
            }
    stbi_image_free(want);
    double share = (double)close / (double)total;
    if (share < GOLDEN_SHARE) {
        write_float_png(rgba, width, height, actual.c_str());
        *message = "frame written to " + actual;
    }
    return share;
}

program_draw effect_moment(float bar, int width, int height)
{
    const float seconds_per_bar = 1.7143469409621772f;
    program_draw d;
    d.width = width;
    d.height = height;
    d.time = bar * seconds_per_bar;
    float beats = bar * 4.0f;
    d.clock[0] = beats;
    // Falls from 1 after each beat: bar 2.625 is beat 10.5, giving exp(-3), about 0.05, while the
    // slower bar pulse gives exp(-2.5), about 0.08.
    d.clock[1] = std::exp(-6.0f * (beats - std::floor(beats)));
    d.clock[2] = std::exp(-4.0f * (bar - std::floor(bar)));
    d.clock[3] = bar - std::floor(bar);
    d.format = GL_RGBA8;
    return d;
}
