/*
 * Builds system_facts by hand, writes them through the log and compares the text that comes out on
 * standard error. Each test starts from empty_facts, fills in only what it is about and passes the
 * result to report_of, so a fact left empty must add no line. The last test uses the facts of the
 * real machine and can check only their form.
 */
#include "diagnostics/log.h"
#include "diagnostics/sysreport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>

// Works through standard error because log lines still go there when no log is open; no file has
// to be read back.
static std::string report_of(const system_facts& facts)
{
    forget_log();  // standard error only
    testing::internal::CaptureStderr();
    write_system_facts(&facts);
    return testing::internal::GetCapturedStderr();
}

// Zeroed memory gives empty strings and no adapters, which the report leaves out.
static system_facts empty_facts()
{
    system_facts f;
    std::memset(&f, 0, sizeof f);
    f.power.percent = 255;
    return f;
}

// Does not check for room: the caller keeps the count within the gpus array. The most added here
// is 11.
static void add_gpu(system_facts* f, const char* name, bool primary)
{
    platform_gpu& g = f->gpus[f->gpu_count++];
    std::snprintf(g.name, sizeof g.name, "%s", name);
    g.primary = primary;
}

TEST(SystemReport, NothingKnownWritesNothing)
{
    EXPECT_EQ(report_of(empty_facts()), "");
}

TEST(SystemReport, LinesInOrder)
{
    system_facts f = empty_facts();
    std::snprintf(f.os, sizeof f.os, "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
    std::snprintf(f.cpu_brand, sizeof f.cpu_brand, "        Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    add_gpu(&f, "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]", true);
    add_gpu(&f, "NVIDIA Corporation TU104GL [Tesla T4]", false);
    // The values are battery present, plugged in, and percent.
    f.power = {true, true, 87};
    EXPECT_EQ(report_of(f),
              "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64\n"
              "CPU: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
              "GPU adapter: Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]  (primary display)\n"
              "GPU adapter: NVIDIA Corporation TU104GL [Tesla T4]\n"
              "power: plugged in, battery 87%\n");
}

// Spaces are cut at the front only, so two at the end stay. A brand of nothing but spaces counts
// as unknown and gives no line.
TEST(SystemReport, ProcessorBrandWithoutLeadingSpaces)
{
    struct {
        const char* brand;
        const char* line;
    } cases[] = {
        {"AMD EPYC 7B13", "CPU: AMD EPYC 7B13\n"},
        {"   AMD EPYC 7B13  ", "CPU: AMD EPYC 7B13  \n"},
        {"      ", ""},
    };
    for (auto& c : cases) {
        system_facts f = empty_facts();
        std::snprintf(f.cpu_brand, sizeof f.cpu_brand, "%s", c.brand);
        EXPECT_EQ(report_of(f), c.line) << "[" << c.brand << "]";
    }
}

TEST(SystemReport, EachAdapterNameOnceAndAtMostEight)
{
    system_facts f = empty_facts();
    add_gpu(&f, "Card A", false);
    add_gpu(&f, "Card A", true);  // the first of a name decides its mark
    add_gpu(&f, "Card B", true);
    EXPECT_EQ(report_of(f), "GPU adapter: Card A\nGPU adapter: Card B  (primary display)\n");

    f = empty_facts();
    char name[32];
    for (int i = 0; i < 10; i++) {
        std::snprintf(name, sizeof name, "Card %d", i);
        add_gpu(&f, name, false);
        // The repeated name is the fifth entry and pushes "Card 7" to the ninth. That it is still
        // expected shows that the limit of eight counts printed names, not entries.
        if (i == 3) add_gpu(&f, "Card 0", false);
    }
    std::string expected;
    for (int i = 0; i < 8; i++) expected += "GPU adapter: Card " + std::to_string(i) + "\n";
    EXPECT_EQ(report_of(f), expected);
}

// Without a battery the line is left out even when plugged in. The percentage is printed as it
// stands, 255 included.
TEST(SystemReport, PowerLineOnlyWithABattery)
{
    system_facts f = empty_facts();
    f.power = {false, true, 255};
    EXPECT_EQ(report_of(f), "");
    f.power = {true, false, 255};
    EXPECT_EQ(report_of(f), "power: on battery, battery 255%\n");
    f.power = {true, false, 9};
    EXPECT_EQ(report_of(f), "power: on battery, battery 9%\n");
}

TEST(SystemReport, ThisMachine)
{
    system_facts f;
    gather_system_facts(&f);
    std::string text = report_of(f);
    if (f.os[0]) {
        // rfind from position 0 can only match at the start, so this asks whether the report
        // begins with the system's name.
        EXPECT_EQ(text.rfind(std::string(f.os) + "\n", 0), 0u) << text;
    }
    EXPECT_NE(std::string(f.os).find(", kernel "), std::string::npos) << f.os;
    // Steps from newline to newline; it ends without a failure only if the last character is one.
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        ASSERT_NE(nl, std::string::npos) << "every line ends";
        at = nl + 1;
    }
}
