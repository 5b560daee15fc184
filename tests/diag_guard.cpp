/*
 * Follows the guard file through the life of a run: set_activity records what the program is
 * doing, write_guard(false) ends the run by dropping that record, and read_guard at the next start
 * turns a leftover activity into a switched-off effect. The file's path comes from the open log,
 * so the fixture opens one in a fresh folder before it touches the guard. Activity, off list,
 * progress counter and effect switches are process-wide; resetting them while the file stays on
 * disk stands for a new start. The guard reaches the effects only through the three functions
 * handed to guard_use_effects.
 */
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "effects/effect_table.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "support/files.h"

namespace fs = std::filesystem;

// Fixed before SetUp changes TMPDIR, so that the test folders still go into the real temporary
// folder.
static const fs::path scratch_base = fs::temp_directory_path();

// Static storage keeps this table alive for the whole process, whichever test last handed its
// address to the guard.
static const guard_effects table_effects = {find_effect, effect_key, switch_off};

// A normal log in a folder of its own, so that the guard file sits beside it.
struct GuardTest : ::testing::Test {
    fs::path root;
    fs::path guard() const { return root / "grim-opal-guard.txt"; }
    // The first line of each file the guard writes; a file that opens with any other line is
    // ignored when read.
    std::string build_line() const { return std::string("build ") + build_id() + "\n"; }

    void SetUp() override
    {
        std::random_device rd;
        root = scratch_base / ("grim-diag-guard-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
        platform_set_env("TMPDIR", (root / "no-temp").c_str());
        log_set_program_dir((root.string() + "/").c_str());
        set_log_quiet(false);
        open_log();
        // Checked before anything else, because the tests write and delete this file and must do
        // so inside their own folder.
        ASSERT_EQ(std::string(guard_path()), guard().string());
        guard_reset();
        effect_state_reset();
        guard_use_effects(&table_effects);
    }
    void TearDown() override
    {
        // The log is let go before its folder is deleted.
        forget_log();
        log_set_program_dir(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string log_text() const { return read_file_text(log_path()); }
    // Walks the whole effect table, so an effect switched off by mistake shows up as well as the
    // expected ones.
    std::vector<std::string> switched_off_keys() const
    {
        std::vector<std::string> keys;
        for (int i = 0; i < effect_count(); i++)
            if (is_switched_off(i)) keys.push_back(effect_key(i));
        return keys;
    }
};

TEST_F(GuardTest, EveryActivityChangeRewritesTheFileAndBumpsTheCounter)
{
    EXPECT_STREQ(activity, "start");
    // The counter is compared with this starting value because only its steps matter, not where it
    // stands.
    uint32_t before = progress_counter;
    set_activity("SDL start");
    EXPECT_EQ(progress_counter, before + 1);
    EXPECT_STREQ(activity, "SDL start");
    EXPECT_EQ(read_file_text(guard()), build_line() + "at SDL start\n");

    // The same text again changes nothing: no count, no write.
    fs::remove(guard());
    // The file was deleted just before, so any write would bring it back; its absence afterwards
    // proves that none took place.
    set_activity("SDL start");
    EXPECT_EQ(progress_counter, before + 1);
    EXPECT_FALSE(fs::exists(guard()));

    set_activity("tun");
    EXPECT_EQ(progress_counter, before + 2);
    EXPECT_EQ(read_file_text(guard()), build_line() + "at tun\n");
}

TEST_F(GuardTest, LongActivitiesAreCutTo199Characters)
{
    std::string long_text(300, 'x');
    set_activity(long_text.c_str());
    EXPECT_EQ(std::strlen(activity), 199u);
    EXPECT_EQ(std::string(activity_copy), std::string(199, 'x'));
    uint32_t after = progress_counter;
    // The stored text has 199 characters and the new one 300, so the comparison must stop at the
    // cut. Otherwise repeating a long activity would count as progress each time.
    set_activity(long_text.c_str());
    EXPECT_EQ(progress_counter, after) << "the same long text is no change";
}

TEST_F(GuardTest, FinalisingDeletesTheFileOrKeepsTheOffList)
{
    set_activity("tuning");
    // False leaves out the "at" line. With an empty off list nothing is left to remember, so the
    // file goes away instead of staying with a build line alone.
    write_guard(false);
    EXPECT_FALSE(fs::exists(guard()));

    // The list holds finished file lines, newline included, and goes into the file unchanged
    // between the build line and the "at" line.
    std::snprintf(off_list, sizeof off_list, "off hwy\n");
    write_guard(false);
    EXPECT_EQ(read_file_text(guard()), build_line() + "off hwy\n");
    set_activity("cloud");
    EXPECT_EQ(read_file_text(guard()), build_line() + "off hwy\nat cloud\n");
}

TEST_F(GuardTest, WithoutAGuardPathNothingIsWritten)
{
    // Forgetting the log takes the guard path away, and all three calls below must then do
    // nothing.
    forget_log();
    set_activity("tun");
    write_guard(false);
    read_guard();
    EXPECT_FALSE(fs::exists(guard()));
}

struct ReadCase {
    const char* name;
    const char* content;                // after "build <this build>\n" unless foreign
    bool foreign;                       // the content is the whole file
    std::vector<std::string> off;       // effects switched off afterwards, in table order
    const char* file_after;             // after the build line; null when the file is gone
    const char* logged;                 // must appear in the log (may be empty)
};

TEST_F(GuardTest, ReadingSwitchesOffWhatTheFileNames)
{
    // Keys match whole and in exact case, and unknown lines are dropped when the file is
    // rewritten. For "off lobby, off bogus, off TUN, at mosh", lobby is kept, bogus and TUN name
    // no effect, and the interrupted mosh is added last, giving "off lobby, off mosh".
    const ReadCase cases[] = {
        {"another build", "build 0000000\noff tun\nat kifs\n", true, {}, nullptr,
         "grim-opal-guard.txt is from another build: ignored, every effect is tried again\n"},
        {"empty file", "", true, {}, nullptr,
         "grim-opal-guard.txt is from another build: ignored, every effect is tried again\n"},
        {"build line with a suffix", nullptr, true, {}, nullptr, "is from another build"},
        {"killed while tun played", "at tun\n", false, {"tun"}, "off tun\n",
         "the previous run stopped during: tun\n"
         "switched off (they hung in an earlier run; delete grim-opal-guard.txt to try them again):\noff tun\n"},
        {"compiling names the effect", "at compiling kifs\n", false, {"kifs"}, "off kifs\n",
         "the previous run stopped during: compiling kifs\n"},
        {"finishing names the effect", "at finishing hwy (the driver builds it on its first draw)\n", false,
         {"hwy"}, "off hwy\n", "the previous run stopped during: finishing hwy (the driver builds"},
        {"off lines and an at line", "off lobby\noff bogus\noff TUN\nsomething else\nat mosh\n", false,
         {"mosh", "lobby"}, "off lobby\noff mosh\n", ""},
        {"no repeat of a listed key", "off tun\nat tun\n", false, {"tun"}, "off tun\n", ""},
        {"an activity without an effect", "at tuning\n", false, {}, nullptr,
         "the previous run stopped during: tuning\n"},
        {"a scene is no effect", "off rd\nat title\n", false, {"rd"}, "off rd\n", ""},
        {"windows line ends", "off vox\r\nat kal\r\n", false, {"kal", "vox"}, "off vox\noff kal\n", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The effect table survives this reset: read_guard still finds effects in each round
        // without being given the table again.
        guard_reset();
        effect_state_reset();
        // A foreign case with null content gets this build's own line with an x added before the
        // newline, so comparing only the beginning of the line would wrongly accept it.
        std::string file = c.foreign ? (c.content ? c.content : build_line().substr(0, build_line().size() - 1) + "x\n")
                                     : build_line() + c.content;
        write_file_text(guard(), file);
        // The log grows from case to case, so only the text added after this point is searched.
        size_t log_before = log_text().size();
        read_guard();
        std::vector<std::string> expected = c.off;
        std::vector<std::string> got = switched_off_keys();
        // Both lists are sorted so that only which effects are off counts, not their order.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        if (c.file_after) {
            EXPECT_EQ(read_file_text(guard()), build_line() + c.file_after);
            EXPECT_STREQ(off_list, c.file_after);
        } else {
            EXPECT_FALSE(fs::exists(guard()));
            EXPECT_STREQ(off_list, "");
        }
        std::string logged = log_text().substr(log_before);
        // An empty expected text is found in any string, so those cases check nothing about the
        // log.
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

TEST_F(GuardTest, AMissingFileChangesNothing)
{
    // No activity has been set in this fresh folder, so there is no file to read, and reading must
    // not create one.
    read_guard();
    EXPECT_TRUE(switched_off_keys().empty());
    EXPECT_FALSE(fs::exists(guard()));
}

TEST_F(GuardTest, AKilledRunIsRememberedByTheNextStart)
{
    set_activity("loading");
    set_activity("tun");  // the run dies here: nothing finalises the file

    // Clearing the memory but not the file is what a new process would find after the old one was
    // killed.
    guard_reset();
    effect_state_reset();
    read_guard();
    EXPECT_TRUE(is_switched_off(find_effect("tun")));
    EXPECT_EQ(substitute_effect(), find_effect("cloud"));
    // The "at" line has become an "off" line, so the following start keeps the effect off without
    // finding a new interruption.
    EXPECT_EQ(read_file_text(guard()), build_line() + "off tun\n");

    // The run after that still has tun switched off and nothing new.
    guard_reset();
    effect_state_reset();
    read_guard();
    EXPECT_TRUE(is_switched_off(find_effect("tun")));
    EXPECT_EQ(read_file_text(guard()), build_line() + "off tun\n");
}

TEST_F(GuardTest, AFullOffListStillSwitchesTheEffectOff)
{
    std::string filler;
    while (filler.size() + 8 <= 511) filler += "off zzz\n";
    // Each filler line has 8 characters, so the loop stops at 63 lines, or 504 characters. "off
    // bulb" with its newline needs 9 more, which makes 513 and passes the limit of 511.
    std::snprintf(off_list, sizeof off_list, "%s", filler.c_str());
    write_file_text(guard(), build_line() + "at bulb\n");
    read_guard();
    EXPECT_TRUE(is_switched_off(find_effect("bulb")));
    // The line that does not fit is left out whole; a part of it could name a different key. The
    // effect is switched off all the same.
    EXPECT_EQ(std::string(off_list), filler);
    EXPECT_EQ(read_file_text(guard()), build_line() + filler);
}

TEST(EffectInText, FindsTheFirstKeyAmongTheWords)
{
    // This test does not use the fixture, so it has to hand over the table itself.
    guard_use_effects(&table_effects);
    struct Case {
        const char* text;
        const char* key;  // null: no effect
    } cases[] = {
        {"compiling kifs", "kifs"},
        {"finishing hwy (the driver builds it on its first draw)", "hwy"},
        {"tuning", nullptr},
        {"title", nullptr},
        {"", nullptr},
        {"KIFS", nullptr},
        {"kifsx", nullptr},
        {"tune:lobby,kifs", "lobby"},
        {"(vox)", "vox"},
        {"a/rd/b", "rd"},
        {"sdf  meta", "sdf"},
        {"warm-up mosh", "mosh"},
        {"::,,//(( bulb", "bulb"},
        {"warm-up\tmosh", nullptr},  // a tab does not split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Spaces, colons, commas, slashes and brackets separate words, and the first word equal to
        // a key wins: "tune:lobby,kifs" gives tune, which is no key, then lobby, so kifs is not
        // reached.
        EXPECT_EQ(effect_in_text(c.text), c.key ? find_effect(c.key) : -1);
    }
    EXPECT_EQ(effect_in_text(nullptr), -1);
    std::string beyond = std::string(199, 'x') + " tun";
    EXPECT_EQ(effect_in_text(beyond.c_str()), -1) << "only the first 199 characters are looked at";
    // 195 characters and the 4 of " tun" make 199, so the key ends exactly on the last character
    // looked at.
    std::string at_edge = std::string(195, 'x') + " tun";
    EXPECT_EQ(effect_in_text(at_edge.c_str()), find_effect("tun"));
    guard_use_effects(nullptr);
    EXPECT_EQ(effect_in_text("compiling kifs"), -1) << "no effect is known before the runner names them";
    // The table is process-wide, so it is put back for whichever test runs next.
    guard_use_effects(&table_effects);
}

TEST_F(GuardTest, AtExitReportNamesTheActivityUnlessTheRunEndedCleanly)
{
    set_activity("opening the window");
    testing::internal::CaptureStderr();
    at_exit_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "(the program ended during: opening the window)\n");
    // The activity is unchanged, so the silence that follows comes from this flag alone.
    clean_exit = true;
    testing::internal::CaptureStderr();
    at_exit_report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
