// GX_HANG makes every drawing of its effect hang, also where the effect stands in for another one.
// The switch is read once per process, so this program sets it before its first drawing.
#include "diagnostics/log.h"
#include "effects/effect_draw.h"
#include "effects/effect_gpu.h"
#include "effects/effect_table.h"
#include "platform/platform.h"
#include "embedded/embedded.h"
#include "support/fake_files.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const char* const FLAT =
    "#version 330 core\n"
    "#include \"header.glsl\"\n"
    "void main() { o = vec4(0.5, 0.5, 0.5, 1.0); }\n";

draw_request request(const char* key)
{
    draw_request r = {};
    r.effect = find_effect(key);
    r.picture_width = 64;
    r.picture_height = 36;
    return r;
}

// Starts the drawing on a thread of its own and says whether it returned within the time. A drawing that
// hangs is left asleep there: the check comes before any GL call, so it never touches the context.
bool returns_within(const draw_request& r, int ms)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread([r, returned] {
        draw_effect(r, TARGET_PICTURE);
        returned->store(true);
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return returned->load();
}

}  // namespace

TEST(EffectHang, TheNamedEffectHangsAlsoAsASubstitute)
{
    ASSERT_EQ(platform_set_env("GX_HANG", "meta"), 0);
    ASSERT_EQ(open_test_context(), "");
    fake_files = {{"shaders/header.glsl", (const char*)find_embedded("shaders/header.glsl", nullptr)},
                  {"shaders/part.frag", FLAT}, {"shaders/meta.frag", FLAT}, {"shaders/bulb.frag", FLAT}};
    load_shader_sources_from(fake_each, fake_find);
    for (const char* key : {"part", "meta", "bulb"}) ASSERT_EQ(build_effect_programs(find_effect(key)), 0) << shader_messages();
    effect_state_reset();

    // Another effect draws and returns.
    EXPECT_NE(draw_effect(request("part"), TARGET_PICTURE), 0u);

    // With tun, cloud and kifs off, meta stands in for a switched-off bulb: that drawing never returns.
    for (const char* key : {"tun", "cloud", "kifs", "bulb"}) switch_off(find_effect(key));
    ASSERT_EQ(substitute_effect(), find_effect("meta"));
    EXPECT_FALSE(returns_within(request("bulb"), 2000)) << "the drawing of bulb by meta returned";
    EXPECT_FALSE(returns_within(request("meta"), 1000)) << "meta itself";
}
