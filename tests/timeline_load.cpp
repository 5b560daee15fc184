// Loading the timeline: from text, from the file in use, the start-up choice of the file, the file watch.
#include "timeline/timeline.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "support/files.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests tell the scripts apart by their counts: GOOD loads as 2 segments under section a,
// OTHER as 3 segments under section b with the end at 60 s, and the embedded timeline has 26. A
// check of segment_count therefore shows which text is live.
const char* GOOD = "section 0 a\nseg 0 kifs\nseg 4 pt\n";
const char* OTHER = "section 0 b\nseg 0 rd\nseg 2 lp\nseg 6 tun\nend 60\n";

// Parent folders are made first, so a test can name a file in a folder that does not exist yet.
// Binary mode keeps the bytes unchanged, which the size checks and the zero byte test need, and
// the stream closes on return, so a stat afterwards sees the whole text. An existing file is
// rewritten in place; where the path has to lead to another file, a test renames one over it.
void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// Moves a file's time a few seconds on, so a rewrite within the same second still counts as a change.
void touch_later(const fs::path& p, int seconds)
{
    // The shift starts from the time the file has now, so this belongs after the rewrite; a later
    // write_file would set the time afresh.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds));
}

// What the lock hooks saw: each call with the live timeline's segment count at that moment.
std::vector<std::string> lock_calls;
// The hooks read the live count at the moment they are called, so the strings show both the order
// of the calls and whether the old or the new record was in place. The list outlives a test, so a
// test that uses it clears it first.
void record_lock() { lock_calls.push_back("lock " + std::to_string(live_timeline.segment_count)); }
void record_unlock() { lock_calls.push_back("unlock " + std::to_string(live_timeline.segment_count)); }

// Gives a test its own folder, a working directory inside it, GOOD as the live timeline and an
// empty source. The live timeline, its error, the stamp, the lock hooks, the log and the activity
// are shared by the whole process, so a test that changes one of them relies on SetUp, TearDown or
// its own last lines to put it back.
class Loading : public testing::Test {
protected:
    fs::path root, saved_cwd;
    char source[TIMELINE_SOURCE_SIZE] = "";  // the file in use, as the runner keeps it
    void SetUp() override
    {
        std::random_device rd;
        // The random number keeps apart the folders of test processes that run at the same time.
        root = fs::temp_directory_path() / ("grim-timeline-test-" + std::to_string(rd()));
        fs::create_directories(root / "work");
        saved_cwd = fs::current_path();
        // The start-up search also looks for timeline.txt and ../timeline.txt from the working
        // directory. With work as that directory both places lie inside root, so a timeline.txt
        // where the tests were started is not found through them.
        fs::current_path(root / "work");
        // Starts the test from 2 live segments whatever the previous test left behind; several
        // tests count on that number or on this record staying in place.
        ASSERT_EQ(apply_timeline_text(GOOD), 0);
        source[0] = 0;
        // With no stamp noted, a watch takes an existing file as changed. The lock test needs
        // this: it calls timeline_watch without having loaded the file first.
        timeline_stamp = PLATFORM_NO_STAMP;
    }
    void TearDown() override
    {
        // This comes before the removal: some systems refuse to delete the current directory of a
        // process, and where it is allowed the next SetUp could not ask for the path of a deleted
        // directory.
        fs::current_path(saved_cwd);
        // The overload with an error code does not throw for a file it cannot delete, so the
        // clean-up below still runs.
        std::error_code ec;
        fs::remove_all(root, ec);
        source[0] = 0;
        // The hooks are plain functions that would otherwise go on recording during later tests.
        set_timeline_lock(nullptr, nullptr);
        // The log test puts its log inside root, which is gone by now, so neither that log nor its
        // folder may carry over to the next test.
        forget_log();
        log_set_program_dir(nullptr);
    }
    // Sets the path and nothing else: no file is loaded and timeline_stamp stays as it was, unlike
    // a start through choose_timeline. A path longer than source would be cut.
    void set_source(const fs::path& p) { std::snprintf(source, sizeof source, "%s", p.string().c_str()); }
    // Starts with file (holding text) as the --timeline file, quietly.
    void start_with(const fs::path& file, const std::string& text)
    {
        write_file(file, text);
        testing::internal::CaptureStderr();
        // A failing ASSERT returns from the function it stands in, which must return void. It ends
        // this helper, not the test that called it.
        ASSERT_EQ(choose_timeline(nullptr, file.string().c_str(), source, sizeof source), 0);
        // The text is dropped, but the call is needed: GoogleTest allows one capture of standard
        // error at a time, and this ends it.
        testing::internal::GetCapturedStderr();
    }
    // Saves text as another file renamed over file, as editors save, and lets the watch look (0.5 s on):
    // its result, with what it said left out.
    int save_over_and_watch(const fs::path& file, const std::string& text)
    {
        // The new file lies in the same folder, so the rename stays within one file system and
        // swaps the file in one step. The watch can meet the old file or the complete new one, not
        // half a text.
        fs::path saved = file.string() + ".new";
        write_file(saved, text);
        fs::rename(saved, file);
        testing::internal::CaptureStderr();
        // 0.5 s is longer than the 0.4 s between two checks, so this single call does look at the
        // file. A result of 1 means that a reload was tried, whether or not the text parsed.
        int reloaded = timeline_watch(0.5, source);
        testing::internal::GetCapturedStderr();
        return reloaded;
    }
};

TEST_F(Loading, ApplyReplacesTheLiveTimelineAndEmptiesTheError)
{
    // An old message is planted first; otherwise an empty error at the end would not show that the
    // successful call cleared it.
    std::snprintf(timeline_error, sizeof timeline_error, "timeline: old");
    ASSERT_EQ(apply_timeline_text(OTHER), 0);
    EXPECT_EQ(live_timeline.segment_count, 3);
    EXPECT_STREQ(live_timeline.sections[0].name, "b");
    EXPECT_STREQ(timeline_error, "");
}

TEST_F(Loading, FailedApplyKeepsTheLiveTimeline)
{
    // The script below has a valid section line before the bad one, so the parser has already
    // accepted something when it fails. Comparing the raw bytes covers the fields that have no
    // check of their own.
    timeline before = live_timeline;
    testing::internal::CaptureStderr();
    EXPECT_EQ(apply_timeline_text("section 0 a\nbogus 1\n"), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(timeline_error, "timeline: line 2: unknown keyword 'bogus'");
    EXPECT_EQ(err, "timeline: line 2: unknown keyword 'bogus'\n");
    EXPECT_EQ(std::memcmp(&before, &live_timeline, sizeof before), 0);
}

TEST_F(Loading, LongMessagesAreCutTo299Characters)
{
    // The name heads every message about its lines, escaped: 80 control bytes take 320 characters.
    fs::path p = root / (std::string(80, '\x01') + ".txt");
    write_file(p, "section 0 a\nbogus\n");
    set_source(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 1);
    testing::internal::GetCapturedStderr();
    // The limit counts what follows the prefix: 10 characters of "timeline: " plus 299 make 309 in
    // timeline_error.
    EXPECT_EQ(std::strlen(timeline_error), std::strlen("timeline: ") + 299);
    std::string escaped;
    // One escaped byte takes 4 characters, so 74 of them fill 296. The 3 that remain hold the
    // start of the 75th escape, which is why the expected text ends in an incomplete one.
    for (int i = 0; i < 74; i++) escaped += "\\x01";
    EXPECT_EQ(std::string(timeline_error), "timeline: " + escaped + "\\x0") << "cut inside the name";
}

TEST_F(Loading, UnreadableFile)
{
    set_source(root / "missing.txt");
    // These values are made up so that a load which stored a new stamp or cleared the old one
    // would be noticed. A file that cannot be opened must leave the stamp alone, in contrast to
    // one that is read and then fails to parse.
    timeline_stamp = {1234, 5, 7, 9, PLATFORM_FILE_REGULAR};
    timeline before = live_timeline;
    EXPECT_EQ(load_timeline_file(source), 1);
    EXPECT_EQ("timeline: cannot open " + (root / "missing.txt").string(), timeline_error);
    EXPECT_EQ(timeline_stamp.mtime_ns, 1234) << "the watch keeps trying the file";
    EXPECT_EQ(timeline_stamp.size, 5);
    EXPECT_EQ(std::memcmp(&before, &live_timeline, sizeof before), 0);
}

TEST_F(Loading, GoodFile)
{
    fs::path p = root / "t.txt";
    write_file(p, OTHER);
    set_source(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "timeline: " + p.string() + " (3 segs)\n");
    EXPECT_EQ(live_timeline.segment_count, 3);
    EXPECT_DOUBLE_EQ(live_timeline.end_seconds, 60.0);
    platform_file_stamp stamp;
    // The stamp is taken again from outside and compared: a load must note the state of the file
    // it read, or the next watch would see a change that never happened.
    ASSERT_EQ(platform_stat_file(p.string().c_str(), &stamp), 0);
    EXPECT_TRUE(platform_same_stamp(timeline_stamp, stamp));
    // OTHER is 47 bytes long, and because write_file works in binary mode the file has the same
    // size on any platform.
    EXPECT_EQ(timeline_stamp.size, (long long)std::strlen(OTHER));
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // Checks the unit and the starting point of the time: in other units, or counted from another
    // epoch, it would miss the present by far more than 120 s.
    EXPECT_NEAR(timeline_stamp.mtime_ns / 1e9, (double)now.count(), 120.0) << "nanoseconds since 1970";
}

TEST_F(Loading, BrokenFileKeepsTheShowButNotesItsTime)
{
    fs::path p = root / "t.txt";
    write_file(p, "section 0 a\nseg 0 kifs stutter\n");
    set_source(p);
    timeline before = live_timeline;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "timeline: t.txt:2: bad option 'stutter'\n");
    EXPECT_STREQ(timeline_error, "timeline: t.txt:2: bad option 'stutter'");
    platform_file_stamp stamp;
    ASSERT_EQ(platform_stat_file(p.string().c_str(), &stamp), 0);
    // The stamp is noted although the parse failed. Without that the watch would read the same
    // broken text again at each check and repeat its message.
    EXPECT_TRUE(platform_same_stamp(timeline_stamp, stamp));
    EXPECT_EQ(std::memcmp(&before, &live_timeline, sizeof before), 0);
}

TEST_F(Loading, TextStopsAtAZeroByte)
{
    fs::path p = root / "t.txt";
    std::string s = GOOD;
    // The zero is appended as a single character, because a literal containing it would end there
    // when turned into a string. If the loader went by the file size, the line behind the zero
    // would be reported as an unknown keyword.
    s += '\0';
    s += "bogus\n";
    write_file(p, s);
    set_source(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(Loading, FiftyMegabyteFile)
{
    fs::path p = root / "big.txt";
    {
        std::string chunk;
        // One line is 2 + 60 + 1 = 63 bytes, so a chunk has 63,000 and the loop below stops after
        // 794 chunks, at 50,022,000 bytes. The script proper comes last, so 3 segments at the end
        // prove that the file was read to its end.
        for (int i = 0; i < 1000; i++) chunk += "# " + std::string(60, 'c') + "\n";
        std::ofstream f(p, std::ios::binary);
        while ((size_t)f.tellp() < 50u * 1000 * 1000) f << chunk;
        f << OTHER;
    }
    set_source(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_timeline.segment_count, 3);

    // The opposite shape: one line of 50 million characters without a line break. The error is
    // found at its start and quotes 15 characters of the word, so the message stays short however
    // long the line is.
    std::string junk(50u * 1000 * 1000, 'x');
    write_file(p, junk);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(timeline_error, "timeline: big.txt:1: unknown keyword 'xxxxxxxxxxxxxxx'");
    // Still the 3 segments of the first load, not the 2 from SetUp.
    EXPECT_EQ(live_timeline.segment_count, 3);
}

TEST_F(Loading, ChooseWithoutAnyFileUsesTheEmbeddedTimeline)
{
    testing::internal::CaptureStderr();
    // The folder prog does not exist, no option is given and neither work nor root holds a
    // timeline.txt, so the search ends without a file. That is no failure: the result is 0.
    EXPECT_EQ(choose_timeline((root / "prog").string().c_str(), nullptr, source, sizeof source), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(source, "");
    EXPECT_EQ(live_timeline.segment_count, 26);
    EXPECT_STREQ(timeline_error, "");
    EXPECT_EQ(err, "") << "nothing is said about the embedded text";
    // 1.0 s is well over the interval between checks, so it is the empty source that keeps the
    // watch from doing anything.
    EXPECT_EQ(timeline_watch(1.0, source), 0) << "no file, no watch";
}

TEST_F(Loading, ChooseFindsTheFileBesideTheProgram)
{
    fs::path prog = root / "prog";
    write_file(prog / "timeline.txt", OTHER);
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((prog / "timeline.txt").string(), source);
    EXPECT_EQ(live_timeline.segment_count, 3);
    // The directory as SDL gives it, with its separator.
    testing::internal::CaptureStderr();
    // The same file must come out with the same path: a separator that is already there is not
    // doubled.
    EXPECT_EQ(choose_timeline((prog.string() + "/").c_str(), nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((prog / "timeline.txt").string(), source);
}

TEST_F(Loading, ChooseTriesTheSixPlacesInOrder)
{
    // With the program in root/a/b/prog and the working directory in root/work, the places used
    // below are four different folders: root/a, root, root/a/b and root/work. The files written
    // earlier stay, so when a new one is chosen its place is shown to come before those found so
    // far.
    fs::path prog = root / "a" / "b" / "prog";
    fs::create_directories(prog);
    write_file(root / "a" / "timeline.txt", OTHER);  // prog/../../timeline.txt
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    // The path is kept as it was put together, with its ../ parts, and is not shortened to
    // root/a/timeline.txt.
    EXPECT_EQ(prog.string() + "/../../timeline.txt", source);

    write_file(root / "timeline.txt", GOOD);  // ../timeline.txt from the working directory
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(source, "../timeline.txt") << "the working directory's ../ comes before the program's ../../";

    write_file(root / "a" / "b" / "timeline.txt", GOOD);  // prog/../timeline.txt
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(prog.string() + "/../timeline.txt", source);

    // The working directory itself comes before the parent folders of either starting point.
    write_file(root / "work" / "timeline.txt", GOOD);
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(source, "timeline.txt");

    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(nullptr, nullptr, source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(source, "timeline.txt") << "without the program's directory only the working directory";
}

TEST_F(Loading, OptionPathWinsOverTimelineTxt)
{
    // This file would be found by the search, and its 2 segments would show that the option had
    // been passed over.
    write_file(root / "work" / "timeline.txt", GOOD);
    write_file(root / "mine.txt", OTHER);
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(nullptr, (root / "mine.txt").string().c_str(), source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ((root / "mine.txt").string(), source);
    EXPECT_EQ(live_timeline.segment_count, 3);
}

TEST_F(Loading, BrokenFileFallsBackToTheEmbeddedTimelineAndStaysWatched)
{
    fs::path prog = root / "prog";
    fs::path file = prog / "timeline.txt";
    write_file(file, "section 0 a\nseg 0 kifs\nhit\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The text is searched for rather than compared as a whole, because the load prints its own
    // message before this summary line.
    EXPECT_NE(err.find(file.string() + ": timeline: timeline.txt:3: hit <bar> (after a seg, max 4); using the embedded timeline\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(file.string(), source) << "the file stays the source";
    EXPECT_EQ(live_timeline.segment_count, 26);

    // Fixing the file makes the watch pick it up.
    EXPECT_EQ(timeline_watch(0.1, source), 0) << "unchanged file";
    // After this rewrite the watch is given 0.1 + 0.2 = 0.3 s, short of 0.4, and must not look
    // yet. Another 0.11 makes 0.41 and triggers the check.
    write_file(file, OTHER);
    touch_later(file, 5);
    EXPECT_EQ(timeline_watch(0.1, source), 0) << "checked only every 0.4 s";
    EXPECT_EQ(timeline_watch(0.2, source), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.11, source), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_timeline.segment_count, 3);
    EXPECT_STREQ(timeline_error, "");
    EXPECT_EQ(timeline_watch(0.5, source), 0) << "not again until it changes";
}

TEST_F(Loading, OptionPathThatCannotBeOpened)
{
    fs::path missing = root / "nope.txt";
    testing::internal::CaptureStderr();
    // A path given by option that cannot be opened does not stop the start: the result is still 0
    // and the path stays in source, which is what lets the watch below find the file once it
    // exists.
    EXPECT_EQ(choose_timeline(nullptr, missing.string().c_str(), source, sizeof source), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(missing.string() + ": timeline: cannot open " + missing.string() + "; using the embedded timeline\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(live_timeline.segment_count, 26);
    // The file appears later: the watch loads it.
    write_file(missing, OTHER);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_timeline.segment_count, 3);
}

TEST_F(Loading, WatchedRewriteThatBreaksKeepsTheShow)
{
    fs::path file = root / "t.txt";
    write_file(file, OTHER);
    testing::internal::CaptureStderr();
    ASSERT_EQ(choose_timeline(nullptr, file.string().c_str(), source, sizeof source), 0);
    testing::internal::GetCapturedStderr();
    // Taken after the start, so the record to be kept is that of OTHER and not the one from SetUp.
    timeline before = live_timeline;
    write_file(file, "section 0 a\nseg 0 nothing\n");
    touch_later(file, 5);
    testing::internal::CaptureStderr();
    // The watch answers 1 for a reload that was tried and failed; the outcome shows in
    // timeline_error.
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(timeline_error, "timeline: t.txt:2: unknown effect 'nothing'");
    EXPECT_EQ(std::memcmp(&before, &live_timeline, sizeof before), 0);
    EXPECT_EQ(timeline_watch(0.5, source), 0) << "a failed file is not read again until it changes";
}

TEST_F(Loading, AReloadReplacesTheLiveTimelineUnderTheLock)
{
    lock_calls.clear();
    // Set after SetUp has applied GOOD, so that call is not in the list.
    set_timeline_lock(record_lock, record_unlock);
    fs::path file = root / "t.txt";
    write_file(file, OTHER);
    set_source(file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    testing::internal::GetCapturedStderr();
    // The count goes from 2 (GOOD) to 3 (OTHER) between the two calls, so the exchange happens
    // while the lock is held. Whoever reads the live timeline under the same lock sees one record
    // or the other, not a mixture.
    EXPECT_EQ(lock_calls, (std::vector<std::string>{"lock 2", "unlock 3"})) << "the old record until the lock, the new one inside";

    // A rewrite that does not parse leaves the live record alone and never takes the lock.
    write_file(file, "section 0 a\nseg 0 nothing\n");
    touch_later(file, 5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    testing::internal::GetCapturedStderr();
    // Still the two calls of the first reload. Parsing happens outside the lock, which is taken
    // just for putting a finished record in place.
    EXPECT_EQ(lock_calls.size(), 2u);

    // Start-up and the text path take it the same way.
    lock_calls.clear();
    ASSERT_EQ(apply_timeline_text(GOOD), 0);
    // The failed rewrite left OTHER live, hence 3 at the lock and 2 once GOOD is in.
    EXPECT_EQ(lock_calls, (std::vector<std::string>{"lock 3", "unlock 2"}));
}

// Sets a file's modification time to whole second s of the file clock plus ms milliseconds.
void set_time(const fs::path& p, long long s, int ms)
{
    fs::last_write_time(p, fs::file_time_type(std::chrono::seconds(s) + std::chrono::milliseconds(ms)));
}

// Drops the fraction, so that a test can place several saves within one and the same second by
// adding its own milliseconds.
long long file_clock_seconds(const fs::path& p)
{
    return std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(p).time_since_epoch()).count();
}

// Two saves within one second of the clock: the second is read although the whole seconds agree.
TEST_F(Loading, ASaveInTheSameSecondAsTheLastLoadIsRead)
{
    fs::path file = root / "t.txt";
    write_file(file, "section 0 a\nseg 0 kifs\nseg 4 nothing\n");  // a broken save ...
    long long s = file_clock_seconds(file);
    // The two saves get s + 0.1 s and s + 0.6 s. A stamp kept in whole seconds would have the same
    // time for both.
    set_time(file, s, 100);
    set_source(file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 1);
    testing::internal::GetCapturedStderr();
    write_file(file, "section 0 a\nseg 0 kifs\nseg 4 pt\n");       // ... fixed half a second later
    set_time(file, s, 600);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.5, source), 1) << "the fixed save must be read";
    testing::internal::GetCapturedStderr();
    // The broken save left a message here, so an empty one shows that the second text was read and
    // accepted.
    EXPECT_STREQ(timeline_error, "");
    EXPECT_EQ(live_timeline.segment_count, 2);
    EXPECT_STREQ(live_timeline.segments[1].effect, "pt");
}

// A file written in two parts, the first read in between: the second part is read too, even with the very
// same modification time (the size tells it).
TEST_F(Loading, AFileWrittenInTwoPartsDoesNotStayTorn)
{
    fs::path file = root / "t.txt";
    const std::string whole = OTHER;
    // The first part ends before "seg 6": a section and two segments in 30 of the 47 bytes,
    // without the end line. It is a valid script, so no parse error hints that something is still
    // to come.
    const std::string first = whole.substr(0, whole.find("seg 6"));
    write_file(file, first);
    long long s = file_clock_seconds(file);
    set_time(file, s, 250);
    set_source(file);
    testing::internal::CaptureStderr();
    ASSERT_EQ(load_timeline_file(source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_timeline.segment_count, 2) << "the torn file parses, with fewer segments";

    write_file(file, whole);
    // Puts back the time the first part had, leaving the size, 30 against 47 bytes, to give the
    // change away.
    set_time(file, s, 250);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_timeline.segment_count, 3);
    EXPECT_DOUBLE_EQ(live_timeline.end_seconds, 60.0);
    EXPECT_EQ(timeline_watch(0.5, source), 0) << "and then not again";
}

// Paths that name no regular file are refused before they are opened, at once, with what they are; the
// show stays as it was. A FIFO that a writer holds open (so that an open would go through and a read wait
// for data that never comes) is refused the same way.
TEST_F(Loading, APathThatIsNoRegularFileIsRefusedAtOnce)
{
    fs::path fifo = root / "fifo.txt", held = root / "held.txt", folder = root / "folder.txt";
    ASSERT_TRUE(make_fifo(fifo));
    ASSERT_TRUE(make_fifo(held));
    // Opening a FIFO for reading alone would wait for a writer, and for writing alone for a
    // reader. This stream has to stay open for the whole loop, since it is what makes held.txt
    // differ from fifo.txt.
    std::fstream writer(held, std::ios::in | std::ios::out);  // both ends open: no open waits
    ASSERT_TRUE(writer.is_open());
    fs::create_directories(folder);
    struct {
        fs::path path;
        // The two devices would mislead a plain read in different ways: /dev/zero has no end, and
        // /dev/null gives an empty text that would be reported as a script without lines.
        const char* what;
    } cases[] = {{fifo, "a FIFO"}, {held, "a FIFO"}, {folder, "a folder"}, {"/dev/zero", "a device"},
                 {"/dev/null", "a device"}};
    for (const auto& c : cases) {
        // One body serves five paths, so a failure message has to say which of them it was.
        SCOPED_TRACE(c.path.string());
        set_source(c.path);
        timeline before = live_timeline;
        platform_file_stamp stamp_before = timeline_stamp;
        auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_timeline_file(source), 1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "nothing waits";
        std::string want = "timeline: cannot read " + c.path.string() + ": it is " + c.what + ", not a regular file";
        EXPECT_EQ(timeline_error, want);
        EXPECT_EQ(err, want + "\n");
        EXPECT_EQ(std::memcmp(&before, &live_timeline, sizeof before), 0);
        // A refused path leaves the stamp alone, as a missing file does; a regular file with a
        // broken script replaces it.
        EXPECT_TRUE(platform_same_stamp(timeline_stamp, stamp_before)) << "the watch keeps trying the path";
    }
}

TEST_F(Loading, AFifoBesideTheProgramIsNamedAndTheEmbeddedShowPlays)
{
    fs::path prog = root / "prog";
    fs::create_directories(prog);
    fs::path file = prog / "timeline.txt";
    ASSERT_TRUE(make_fifo(file));
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_timeline(prog.string().c_str(), nullptr, source, sizeof source), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The search stops at the first timeline.txt it meets, even one it cannot read, and does not
    // move on to the next place.
    EXPECT_EQ(file.string(), source) << "it is the timeline.txt there, so it is taken and watched";
    EXPECT_EQ(live_timeline.segment_count, 26);
    std::string why = "timeline: cannot read " + file.string() + ": it is a FIFO, not a regular file";
    // Two lines are expected: the load gives its reason, then the start-up repeats it behind the
    // path and says what plays instead.
    EXPECT_EQ(err, why + "\n" + file.string() + ": " + why + "; using the embedded timeline\n");

    // While it stays a FIFO the watch tries it quietly; a file saved in its place is read.
    testing::internal::CaptureStderr();
    // The refusal was already reported at start-up, so the watch counts no reload for the same
    // FIFO.
    EXPECT_EQ(timeline_watch(0.5, source), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(save_over_and_watch(file, OTHER), 1);
    EXPECT_EQ(live_timeline.segment_count, 3);
    EXPECT_STREQ(timeline_error, "");
}

TEST_F(Loading, AFifoRenamedOverTheFileKeepsTheShowUntilAFileComesBack)
{
    fs::path file = root / "t.txt";
    start_with(file, OTHER);
    timeline before = live_timeline;
    fs::path fifo = root / "t.fifo";
    // The FIFO is made under another name because one cannot be created on a path that is already
    // taken; the rename then puts it where the file was.
    ASSERT_TRUE(make_fifo(fifo));
    fs::rename(fifo, file);
    testing::internal::CaptureStderr();
    // Here the change from a file to a FIFO is news, so it counts as one reload and is reported
    // once. The loop below lets three more checks pass to show that it is not repeated.
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "timeline: " + file.string() + " changed, reading it again\ntimeline: cannot read " + file.string() +
                       ": it is a FIFO, not a regular file\n  (the show goes on with the timeline it had)\n");
    EXPECT_EQ(std::memcmp(&before, &live_timeline, sizeof before), 0);
    for (int i = 0; i < 3; i++) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(timeline_watch(0.5, source), 0) << "no reload while it stays a FIFO";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "and nothing more said";
    }
    EXPECT_EQ(save_over_and_watch(file, GOOD), 1);
    // GOOD has 2 segments where the kept show had 3, so the new file is live.
    EXPECT_EQ(live_timeline.segment_count, 2);
    EXPECT_STREQ(timeline_error, "");
}

// Another file renamed over the path with the very same size and modification time is another file: the
// watch reads it.
TEST_F(Loading, ARenameOverWithTheSameSizeAndTimeIsSeen)
{
    const std::string same_size = "section 0 b\nseg 0 rd\nseg 2 lp\nseg 6 kal\nend 60\n";
    // The test depends on this: tun became kal, and both texts have 47 bytes. An edit of OTHER has
    // to be matched in same_size.
    ASSERT_EQ(same_size.size(), std::strlen(OTHER));
    fs::path file = root / "t.txt";
    start_with(file, OTHER);
    EXPECT_EQ(timeline_watch(0.5, source), 0);
    fs::path saved = root / "t.new";
    write_file(saved, same_size);
    // Done before the rename, which does not alter the modification time of the file it moves.
    fs::last_write_time(saved, fs::last_write_time(file));
    fs::rename(saved, file);
    platform_file_stamp now;
    ASSERT_EQ(platform_stat_file(file.string().c_str(), &now), 0);
    // Confirms that time and size agree before the watch looks, so what it notices must come from
    // another part of the stamp.
    ASSERT_EQ(now.mtime_ns, timeline_stamp.mtime_ns);
    ASSERT_EQ(now.size, timeline_stamp.size);
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    testing::internal::GetCapturedStderr();
    // The count is 3 for both texts, so the effect of the last segment is checked instead: tun
    // before, kal now.
    EXPECT_STREQ(live_timeline.segments[2].effect, "kal");
    EXPECT_EQ(timeline_watch(0.5, source), 0) << "and then not again";
}

TEST_F(Loading, AFileSavedWithAByteOrderMarkIsRead)
{
    fs::path file = root / "t.txt";
    // The three bytes are the UTF-8 form of the mark. If they were not skipped they would stick to
    // the first word, and "section" would be an unknown keyword.
    write_file(file, "\xEF\xBB\xBF" + std::string(OTHER));
    set_source(file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 0) << timeline_error;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_timeline.segment_count, 3);
    EXPECT_STREQ(live_timeline.sections[0].name, "b");
}

// The log file hears every load, reload and result, with the messages that name the file.
TEST_F(Loading, EveryReloadAndItsResultReachTheLog)
{
    log_set_program_dir((root.string() + "/").c_str());
    open_log();
    fs::path log = root / "grim-opal-log.txt";
    ASSERT_EQ(log.string(), log_path());
    // Read before anything is loaded, so that the whole log can later be compared with this header
    // followed by the expected lines, which also rules out extra ones.
    std::string header = read_file_text(log);
    ASSERT_EQ(header.rfind("GRIM OPAL log, ", 0), 0u) << header;
    fs::path file = root / "t.txt";
    write_file(file, OTHER);
    std::string f = file.string();
    testing::internal::CaptureStderr();
    ASSERT_EQ(choose_timeline(nullptr, f.c_str(), source, sizeof source), 0);
    write_file(file, "section 0 a\n\nseg 0 kifs zoom=2\n");
    touch_later(file, 5);
    EXPECT_EQ(timeline_watch(0.5, source), 1);
    // This reloads without asking whether the file has changed. Its result also differs from that
    // of the watch: here 1 means the load failed and 0 that it succeeded.
    EXPECT_EQ(reload_timeline_file(source, "read again (R)"), 1);
    write_file(file, GOOD);
    touch_later(file, 10);
    EXPECT_EQ(reload_timeline_file(source, "read again (R)"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The lines of four loads in order: the start, the watch that finds the broken file, a forced
    // reload of the same text, and a forced reload of the repaired one.
    std::string want = "timeline: " + f + " (3 segs)\n" +
                       "timeline: " + f + " changed, reading it again\n" +
                       "timeline: t.txt:3: bad option 'zoom=2'\n" +
                       "  (the show goes on with the timeline it had)\n" +
                       "timeline: " + f + " read again (R)\n" +
                       "timeline: t.txt:3: bad option 'zoom=2'\n" +
                       "  (the show goes on with the timeline it had)\n" +
                       "timeline: " + f + " read again (R)\n" +
                       "timeline: " + f + " (2 segs)\n";
    EXPECT_EQ(read_file_text(log), header + want);
    EXPECT_EQ(err, want) << "the same lines on standard error";
}

// While the file is read and parsed the activity names no effect (a stuck read is not the effect's hang),
// and afterwards it is the one it was.
std::string activity_seen;
// Serves as the lock hook, which runs inside the load. The text is copied because the activity has
// changed back by the time the test can look at it.
void note_activity() { activity_seen = activity; }

TEST_F(Loading, TheActivityWhileReadingNamesNoEffect)
{
    set_activity("tun");
    // Only the lock hook is needed; the unlock hook may be left null.
    set_timeline_lock(note_activity, nullptr);
    fs::path file = root / "t.txt";
    write_file(file, OTHER);
    set_source(file);
    activity_seen.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(activity_seen, "reading the timeline file") << "while the new timeline is put in place";
    EXPECT_STREQ(activity, "tun");
    fs::remove(file);
    // A FIFO in place of the file makes the load take its refusal path, which must restore the
    // activity as well.
    ASSERT_TRUE(make_fifo(file));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_timeline_file(source), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(activity, "tun") << "also after a refusal";
    // The activity set by this test belongs to the guard, and TearDown does not reset that.
    guard_reset();
}

}  // namespace
