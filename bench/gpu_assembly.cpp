// Preparing a large fragment source for the driver: in place at 330, one rewritten copy otherwise.
#include "gpu/shader.h"
#include <benchmark/benchmark.h>
#include <string>

// About 150 KB of GLSL in the style of the largest effect: constants, constant arrays, functions.
static const std::string& large_source()
{
    static std::string text;
    if (text.empty()) {
        text = "#version 330 core\nuniform vec2 R;\nuniform float T;\nout vec4 o;\n";
        for (int i = 0; text.size() < 150000; ++i) {
            std::string n = std::to_string(i);
            text += "const vec3 COLOUR_" + n + " = vec3(0.1, 0.2, 0.3);\n";
            text += "const vec2 OFFSETS_" + n + "[4] = vec2[4](vec2(0.0), vec2(1.0), vec2(0.5), vec2(0.25));\n";
            text += "float shape_" + n + "(const vec3 p, const float r) {\n    return length(p) - r;\n}\n";
        }
        text += "void main() { o = vec4(COLOUR_0, 1.0); }\n";
    }
    return text;
}

static void assemble_at(benchmark::State& state)
{
    set_glsl_version((int)state.range(0));
    build_options options = {};
    options.lowq = true;
    const std::string& text = large_source();
    for (auto _ : state) {
        assembled_shader a;
        assemble_shader(GL_FRAGMENT_SHADER, text.c_str(), options, &a);
        benchmark::DoNotOptimize(a.parts[1]);
        free_assembled_shader(&a);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    set_glsl_version(330);
}
BENCHMARK(assemble_at)->Arg(330)->Arg(150)->Arg(130);
