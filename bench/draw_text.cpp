// draw_text of a 40-character line at the sizes the show uses, and the start-up font build.
#include "draw/canvas.h"
#include "draw/font.h"
#include <benchmark/benchmark.h>

namespace {

// Fixed text and length keep the runs comparable, so the measured time varies only with the size
// and slot arguments.
const char* LINE = "GRIM OPAL by vantora: greetings to all!!";  // 40 characters

void DrawText(benchmark::State& st)
{
    // The function-local static runs fonts_init once for all the argument pairs, outside the timed
    // loop. A failure is remembered too, so each later run skips as well.
    static bool loaded = fonts_init() == 0;
    if (!loaded) {
        st.SkipWithError("font init failed");
        return;
    }
    float size = (float)st.range(0);
    int slot = (int)st.range(1);
    canvas* c = canvas_create(1280, 720);
    rgba col = {1.0f, 0.9f, 0.8f, 0.9f};
    for (auto _ : st) {
        // The canvas is not cleared between iterations: each pass blends the line over the
        // previous one at alpha 0.9.
        draw_text(c, slot, size, LINE, 640, 360, 0, 1, col, BLEND_NORMAL);
        benchmark::DoNotOptimize(c->px);
        benchmark::ClobberMemory();
    }
    canvas_free(c);
}

void FontsInit(benchmark::State& st)
{
    for (auto _ : st) benchmark::DoNotOptimize(fonts_init());
}

}  // namespace

// Three sizes times three slots give nine runs.
BENCHMARK(DrawText)->ArgsProduct({{15, 30, 210}, {0, 1, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(FontsInit)->Unit(benchmark::kMillisecond)->Iterations(2);
