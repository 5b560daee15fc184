// The volume, tunnel and particle programs cloud, rays, tun and part drawn by a real driver at small sizes.
#include "support/effect_suite.h"
#include <cmath>

EFFECT_SUITE_STATICS

namespace {

EFFECT_GROUP_TESTS(Volumes, "cloud", "rays", "tun", "part")

// ---- the tunnel flight ----

// For the beat count of each pixel (x / 8 + y * 10.37), writes the camera's distance along the tube and
// the index of the ring it is passing, then both again two beats later.
const char* const FLIGHT_PROBE =
    "void main() {\n"
    "    float beats = floor(gl_FragCoord.x) / 8.0 + floor(gl_FragCoord.y) * 10.37;\n"
    "    float z0 = tunnel_camera(beats).eye.z, z2 = tunnel_camera(beats + 2.0).eye.z;\n"
    "    o = vec4(z0, ring_index(z0), z2, ring_index(z2));\n"
    "}\n";

struct flight_case {
    const char* name;
    float time;
    float extras[4];
};

void PrintTo(const flight_case& c, std::ostream* os) { *os << c.name; }

class TunnelFlight : public EffectSuite, public ::testing::WithParamInterface<flight_case> {};

TEST_P(TunnelFlight, OneRingEveryTwoBeats)
{
    const test_program& probe = built_probe("tun", FLIGHT_PROBE);
    ASSERT_NE(probe.program, 0u) << shader_messages();
    program_draw d;
    d.width = 32;
    d.height = 4;
    d.time = GetParam().time;
    for (int i = 0; i < 4; ++i) d.extras[i] = GetParam().extras[i];
    std::vector<float> px = draw_and_read(probe, d);
    for (size_t i = 0; i < px.size(); i += 4) {
        float beats = (float)((i / 4) % 32) / 8.0f + (float)((i / 4) / 32) * 10.37f;
        EXPECT_NEAR(px[i], 1.25f * beats, 1e-4f) << "beats " << beats;
        EXPECT_NEAR(px[i + 2] - px[i], 2.5f, 1e-4f) << "beats " << beats;
        EXPECT_EQ(px[i + 3] - px[i + 1], 1.0f) << "beats " << beats;
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, TunnelFlight,
                         ::testing::Values(flight_case{"still", 0.0f, {0, 0, 0, 0}},
                                           flight_case{"late_turned_and_wrung", 31.7f, {3.1415927f, 0.8f, 3.0f, 1.0f}},
                                           flight_case{"early", -0.4f, {1.2f, -0.5f, -1.0f, 0.0f}}),
                         [](const ::testing::TestParamInfo<flight_case>& i) { return i.param.name; });

}  // namespace
