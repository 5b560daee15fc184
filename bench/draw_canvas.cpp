// Whole-canvas work of the scenes with no counterpart elsewhere: the radial glow, the fills in
// the other modes, rings and rounded rectangles, all on a 960x540 canvas.
#include "draw/canvas.h"
#include <benchmark/benchmark.h>

namespace {

const int W = 960, H = 540;

void Gradient(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    const rgba cols[3] = {hex_colour("#ff7a59", 0.3f), hex_colour("#7a2a6a", 0.08f), hex_colour("#140e1f", 0.0f)};
    const float stops[3] = {0.0f, 0.45f, 1.0f};
    for (auto _ : st) {
        fill_radial_gradient(c, 480, 270, 0, 513, 3, stops, cols, BLEND_ADD);
        benchmark::DoNotOptimize(c->px);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * W * H);
    canvas_free(c);
}

// The anagram scene's glow as it draws it: over an opaque background, stop alphas moving with
// the music; BackgroundFill alone is the part of the time that is not the glow's.
void GlowOverFill(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    const float stops[3] = {0.0f, 0.45f, 1.0f};
    const bool glow = st.range(0) != 0;
    int frame = 0;
    for (auto _ : st) {
        canvas_fill(c, hex_colour("#140e1f", 1.0f), BLEND_NORMAL);
        const float kick = (float)(frame++ % 16) / 15.0f;
        const rgba cols[3] = {hex_colour("#ff7a59", 0.14f * kick + 0.16f), hex_colour("#7a2a6a", 0.08f),
                              hex_colour("#140e1f", 0.0f)};
        if (glow) fill_radial_gradient(c, 480, 270, 0, 513, 3, stops, cols, BLEND_ADD);
        benchmark::DoNotOptimize(c->px);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * W * H);
    canvas_free(c);
}

void FillMode(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    canvas_fill(c, hex_colour("#f7f0e6", 1.0f), BLEND_NORMAL);
    rgba col = hex_colour("#7fb8ec", 0.3f);
    int mode = (int)st.range(0);
    for (auto _ : st) {
        canvas_fill(c, col, mode);
        benchmark::DoNotOptimize(c->px);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * W * H);
    canvas_free(c);
}

void Rings(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    rgba col = {0.9f, 0.9f, 1.0f, 0.6f};
    for (auto _ : st) {
        for (int i = 0; i < 100; ++i) stroke_ring(c, 480, 270, 5.0f + 2.5f * i, 1.5f, col, BLEND_ADD);
        benchmark::DoNotOptimize(c->px);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * 100);
    canvas_free(c);
}

void RoundRects(benchmark::State& st)
{
    canvas* c = canvas_create(W, H);
    rgba col = {0.1f, 0.1f, 0.15f, 0.7f};
    for (auto _ : st) {
        for (int i = 0; i < 100; ++i) fill_round_rect(c, 10.0f + 9.0f * i, 100, 120, 40, 8, col);
        benchmark::DoNotOptimize(c->px);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * 100);
    canvas_free(c);
}

}  // namespace

BENCHMARK(Gradient)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlowOverFill)->ArgName("glow")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillMode)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rings)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundRects)->Unit(benchmark::kMicrosecond);
