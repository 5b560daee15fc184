// The show's three radial glows as their scenes draw them, frame after frame: the anagram's
// centred glow over its flat background (stop colours following the kick), the points' centred
// glow over the splatted picture, and the prism's glow whose centre moves with the time, so that
// nothing of one frame's ramp can be taken over by the next.
#include "draw/canvas.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void AnagramGlow(benchmark::State& st)
{
    canvas* c = canvas_create(960, 540);
    const float pos[3] = {0.0f, 0.45f, 1.0f};
    int frame = 0;
    for (auto _ : st) {
        canvas_fill(c, hex_colour("#140e1f", 1.0f), BLEND_NORMAL);
        const float kick = (float)(frame++ % 16) / 15.0f;
        const rgba cols[3] = {hex_colour("#ff7a59", 0.14f * kick + 0.16f), hex_colour("#7a2a6a", 0.08f),
                              hex_colour("#140e1f", 0.0f)};
        fill_radial_gradient(c, 480, 270, 0, 513, 3, pos, cols, BLEND_ADD);
        benchmark::DoNotOptimize(c->px);
    }
    canvas_free(c);
}

void PointsGlow(benchmark::State& st)
{
    canvas* c = canvas_create(960, 540);
    // a picture of soft splats: every pixel its own, as the tone-mapped points leave it
    uint32_t h = 1;
    for (int i = 0; i < 960 * 540; ++i) {
        h = h * 1664525u + 1013904223u;
        for (int ch = 0; ch < 3; ++ch) c->px[i * 4 + ch] = (unsigned char)((h >> (8 * ch)) & 63);
        c->px[i * 4 + 3] = 255;
    }
    canvas* back = canvas_create(960, 540);
    std::memcpy(back->px, c->px, (size_t)960 * 540 * 4);
    const float pos[2] = {0, 1};
    int frame = 0;
    for (auto _ : st) {
        std::memcpy(c->px, back->px, (size_t)960 * 540 * 4);
        const float kick = (float)(frame++ % 16) / 15.0f;
        const rgba cols[2] = {hex_colour("#cdb4db", 0.08f * kick + 0.1f), hex_colour("#cdb4db", 0.0f)};
        fill_radial_gradient(c, 480, 270, 20, 528, 2, pos, cols, BLEND_SCREEN);
        benchmark::DoNotOptimize(c->px);
    }
    canvas_free(back);
    canvas_free(c);
}

void PrismGlow(benchmark::State& st)
{
    canvas* c = canvas_create(640, 360);
    const float pos[3] = {0.0f, 0.7f, 1.0f};
    const rgba cols[3] = {{70.0f / 255.0f, 45.0f / 255.0f, 0, 1}, {25.0f / 255.0f, 18.0f / 255.0f, 0, 1}, {0, 0, 0, 1}};
    float T = 40.0f;
    for (auto _ : st) {
        canvas_fill(c, rgba{0, 0, 0, 1}, BLEND_NORMAL);
        fill_radial_gradient(c, 435.2f + 30.0f * sinf(0.2f * T), 151.2f + 16.0f * cosf(0.17f * T), 10.0f, 223.2f, 3,
                             pos, cols, BLEND_ADD);
        T += 1.0f / 60.0f;
        benchmark::DoNotOptimize(c->px);
    }
    canvas_free(c);
}

}  // namespace

BENCHMARK(AnagramGlow)->Unit(benchmark::kMicrosecond);
BENCHMARK(PointsGlow)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrismGlow)->Unit(benchmark::kMicrosecond);
