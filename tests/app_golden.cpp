// Golden frames: one moment of every segment of the embedded show, captured at 160x90 by the program
// and compared with the stored pictures in tests/golden within a tolerance (a software renderer's output
// moves a little with its version).
//
// After a deliberate change of the picture, make the references again with
//     GRIM_GOLDEN_UPDATE=1 ctest --test-dir build -R AppGolden --output-on-failure
// and look at the new files before committing them.
#include "support/run_program.h"
#include "embedded/embedded.h"
#include "timeline/timeline.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "support/stb_image_static.h"

namespace fs = std::filesystem;

namespace {

const int W = 160, H = 90;
const double SHARE_WITHIN = 0.995;  // of all channels
const int TOLERANCE = 3;            // in 8-bit steps

struct moment {
    int index;
    std::string key;
    double t;
    std::string name;  // "n0012.50.png" as the program names it
};

// The middle of every segment, away from cuts, transitions and stutters.
std::vector<moment> moments()
{
    std::vector<moment> out;
    if (apply_timeline_text((const char*)find_embedded("timeline.txt", nullptr)) != 0) return out;
    for (int i = 0; i < live_timeline.segment_count; i++) {
        const segment& s = live_timeline.segments[i];
        double t = std::round((s.start + s.end) / 2.0 * 100.0) / 100.0;
        char name[32];
        std::snprintf(name, sizeof name, "n%07.2f.png", t);
        out.push_back({i, s.effect, t, name});
    }
    return out;
}

std::string reference_path(const moment& m)
{
    char name[64];
    std::snprintf(name, sizeof name, "%03d-%s.png", m.index, m.key.c_str());
    return std::string(GRIM_SOURCE_DIR) + "/tests/golden/" + name;
}

// The share of channels (RGB) within the tolerance; -1 when a file cannot be read or sizes differ.
double share_within(const std::string& a, const std::string& b)
{
    int wa = 0, ha = 0, wb = 0, hb = 0, n = 0;
    unsigned char* pa = stbi_load(a.c_str(), &wa, &ha, &n, 4);
    unsigned char* pb = stbi_load(b.c_str(), &wb, &hb, &n, 4);
    double share = -1;
    if (pa && pb && wa == wb && ha == hb) {
        long within = 0, all = 0;
        for (long i = 0; i < (long)wa * ha * 4; i++) {
            if (i % 4 == 3) continue;
            all++;
            within += std::abs(pa[i] - pb[i]) <= TOLERANCE;
        }
        share = (double)within / all;
    }
    stbi_image_free(pa);
    stbi_image_free(pb);
    return share;
}

}  // namespace

TEST(AppGolden, EverySegmentLooksAsStored)
{
    std::vector<moment> all = moments();
    ASSERT_FALSE(all.empty());
    std::string times;
    for (const moment& m : all) times += (times.empty() ? "" : ",") + std::to_string(m.t);
    std::string dir = make_run_dir();
    program_run run = run_program({"--capture", times, "--out", dir + "/frames", "--size", "160x90"}, {}, 900.0, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    bool update = std::getenv("GRIM_GOLDEN_UPDATE") != nullptr;
    for (const moment& m : all) {
        SCOPED_TRACE("segment " + std::to_string(m.index) + " " + m.key + " at " + std::to_string(m.t));
        std::string got = dir + "/frames/" + m.name;
        ASSERT_TRUE(fs::exists(got));
        std::string want = reference_path(m);
        if (update) {
            fs::create_directories(fs::path(want).parent_path());
            fs::copy_file(got, want, fs::copy_options::overwrite_existing);
            continue;
        }
        ASSERT_TRUE(fs::exists(want)) << "no reference: make them with GRIM_GOLDEN_UPDATE=1";
        double share = share_within(got, want);
        EXPECT_GE(share, SHARE_WITHIN) << got << " against " << want;
    }
}
