/*
 * Steps simulation programs by drawing back and forth between two textures and reads the shown
 * picture back as floats. step_sim does the single step; run_sim_frames and develop_effect call it
 * in frame loops, the first ending at a given time, the second starting at 0, and show_sim draws
 * the outcome. The pair owns both targets until free_sim_pair releases them. The GL functions must
 * be loaded before a pair is made.
 */
#include "support/sim_steps.h"
#include <cstring>

sim_pair make_sim_pair(int width, int height, GLint format)
{
    sim_pair s = {};
    GLenum type = format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    s.current = make_render_target(width, height, format, type, GL_NEAREST);
    s.next = make_render_target(width, height, format, type, GL_NEAREST);
    return s;
}

void free_sim_pair(sim_pair* s)
{
    free_render_target(&s->current);
    free_render_target(&s->next);
    s->frame = 0;
}

void load_sim_state(sim_pair* s, const std::vector<float>& rgba)
{
    // Too short a vector leaves the state as it was: 64 by 64 cells need 16384 floats. The cast
    // comes first so that the product is computed in size_t.
    if (rgba.size() < (size_t)s->current.width * s->current.height * 4) return;
    gl.BindTexture(GL_TEXTURE_2D, s->current.texture);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s->current.width, s->current.height, GL_RGBA, GL_FLOAT, rgba.data());
}

void step_sim(sim_pair* s, const test_program& p, const program_draw& d)
{
    // A copy, so the caller's record keeps its own size, input and frame.
    program_draw step = d;
    step.width = s->next.width;
    step.height = s->next.height;
    step.input = s->current.texture;
    step.frame = s->frame;
    draw_test_program_into(p, step, s->next);
    // The swap exchanges the target records and moves no pixels. It follows the draw, since a step
    // must not read the texture it writes.
    render_target t = s->current;
    s->current = s->next;
    s->next = t;
    s->frame += 1;
}

void run_sim_frames(sim_pair* s, const test_program& p, int frames, int steps_per_frame, float time,
                    const float* clock, const float* extras)
{
    program_draw d;
    if (clock) std::memcpy(d.clock, clock, sizeof d.clock);
    if (extras) std::memcpy(d.extras, extras, sizeof d.extras);
    // j counts down so that the last frame falls exactly on time: 3 frames ending at 1 s run at 1
    // - 2/60, 1 - 1/60 and 1.
    for (int j = frames - 1; j >= 0; --j) {
        d.time = time - (float)j / 60.0f;
        for (int k = 0; k < steps_per_frame; ++k) step_sim(s, p, d);
    }
}

std::vector<float> show_sim(const sim_pair& s, const test_program& show, program_draw d)
{
    d.input = s.current.texture;
    d.frame = s.frame;
    render_target t = draw_test_program(show, d);
    std::vector<float> out = read_target(t);
    free_render_target(&t);
    return out;
}

#include <cmath>
#include <map>
#include <string>

void test_clock(float time, float m[4])
{
    const float seconds_per_beat = 0.42858673524f;
    // At 1 s this gives 2.333 beats and 0.583 bars, so m is about 2.333, 0.135, 0.097 and 0.583.
    float beats = time / seconds_per_beat;
    float bars = beats / 4.0f;
    m[0] = beats;
    m[1] = std::exp(-6.0f * (beats - std::floor(beats)));
    m[2] = std::exp(-4.0f * (bars - std::floor(bars)));
    m[3] = bars - std::floor(bars);
}

// The program of the name, built once per process (program 0 when the build failed).
static const test_program& cached_program(const std::string& name)
{
    // A std::map keeps its elements in place when others are added, so develop_effect can hold two
    // references at once. A failed build is kept as well and not tried again.
    static std::map<std::string, test_program> built;
    auto it = built.find(name);
    if (it != built.end()) return it->second;
    return built[name] = build_test_program(name.c_str());
}

std::vector<float> develop_effect(const effect_run& run, int frames)
{
    const std::string key = run.key;
    const test_program& step = cached_program(key);
    const test_program& show = cached_program(key + "_show");
    if (!step.program || !show.program) return {};
    bool progressive = key == "pt";
    int steps = key == "rd" ? 12 : 1;
    sim_pair s = make_sim_pair(run.state_width, run.state_height, progressive ? GL_RGBA16F : GL_RGBA32F);
    program_draw d;
    std::memcpy(d.extras, run.extras, sizeof d.extras);
    for (int f = 0; f < frames; ++f) {
        d.time = (float)f / 60.0f;
        test_clock(d.time, d.clock);
        for (int k = 0; k < steps; ++k) step_sim(&s, step, d);
    }
    // d still holds the time and clock of the last frame, so the picture is drawn at the moment of
    // the last step.
    program_draw picture = d;
    picture.width = run.picture_width;
    picture.height = run.picture_height;
    picture.format = GL_RGBA8;
    std::vector<float> out = show_sim(s, show, picture);
    free_sim_pair(&s);
    return out;
}
