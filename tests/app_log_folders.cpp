// Where the log goes when the program's folder cannot take it: a read-only folder, a full disk, a disk
// that fills up during the start. The program's folder is a small file system of its own (a tmpfs in a
// private mount namespace, made by unshare), so that it really is read-only or full while the other
// folders are not.
#include "diagnostics/log.h"
#include "support/files.h"
#include "support/run_program.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

static bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Mounts a tmpfs on $APP that just holds the program, makes it $KIND ("full": no byte left, "one-page":
// one page of 4 KiB left, "read-only"; "probe" only mounts), and runs the program there with the
// arguments; its output, exit code and the folder's listing land in $OUT.
static const char* const SCRIPT = R"(set -e
size=$(( $(stat -c %s "$EXE") / 1048576 + 2 ))
mount -t tmpfs -o size=${size}m,mode=0755 tmpfs "$APP"
[ "$KIND" = probe ] && exit 0
cp "$EXE" "$APP/grim-opal"
case "$KIND" in
  full|one-page)
    dd if=/dev/zero of="$APP/filler" bs=65536 2>/dev/null || true
    [ "$KIND" = one-page ] && truncate -s -4096 "$APP/filler" ;;
  read-only) mount -o remount,ro "$APP" ;;
esac
cd "$APP"
set +e
./grim-opal "$@" >"$OUT/out" 2>"$OUT/err" </dev/null
echo $? >"$OUT/rc"
ls -A "$APP" >"$OUT/listing"
)";

struct folder_case {
    const char* kind;
    const char* refusal;  // what standard error says about the program's folder, before its path
    const char* reason;
};

static void PrintTo(const folder_case& c, std::ostream* os) { *os << c.kind; }

class AppLogFolder : public ::testing::TestWithParam<folder_case> {
  protected:
    fs::path root, app, out, pref;
    void SetUp() override
    {
        root = make_run_dir();
        app = root / "app";
        out = root / "out";
        pref = root / "data" / "vantora" / "GRIM OPAL";
        for (const fs::path& d : {app, out, root / "data", root / "home", root / "tmp"}) fs::create_directories(d);
    }
    // Runs the script in a private user and mount namespace; its exit code.
    int run_script(const char* kind, const std::string& args)
    {
        std::string cmd = "env -u TEMP EXE=" + shell_quote(GRIM_EXE) + " APP=" + shell_quote(app.string()) +
                          " OUT=" + shell_quote(out.string()) + " KIND=" + kind +
                          " XDG_DATA_HOME=" + shell_quote((root / "data").string()) +
                          " HOME=" + shell_quote((root / "home").string()) +
                          " TMPDIR=" + shell_quote((root / "tmp").string()) +
                          " GX_NOBOX=1 SDL_VIDEODRIVER=no-such-driver" +
                          " unshare --user --map-root-user --mount sh -c " + shell_quote(SCRIPT) + " sh " + args +
                          " 2>" + shell_quote((out / "unshare-err").string());
        return std::system(cmd.c_str());
    }
};

TEST_P(AppLogFolder, TheLogAndTheGuardMoveOnAndStandardErrorSaysWhere)
{
    if (run_script("probe", "") != 0) {
        // Only a system that refuses the namespaces is a reason to skip; any other failure is one of ours.
        std::string refusal = read_file_text(out / "unshare-err");
        bool refused = contains(refusal, "not permitted") || contains(refusal, "Permission denied") ||
                       contains(refusal, "unshare: not found") || contains(refusal, "'unshare': No such file");
        if (refused) GTEST_SKIP() << "no private mount namespace here (unshare): " << refusal;
        FAIL() << refusal;
    }
    const folder_case& c = GetParam();
    // A start that fails at once (no such video driver): the log, the guard file and the at-exit record
    // of the fatal start are all written, and nothing else takes long.
    ASSERT_EQ(run_script(c.kind, "--nosound"), 0) << read_file_text(out / "unshare-err");
    EXPECT_EQ(read_file_text(out / "rc"), "1\n");
    std::string err = read_file_text(out / "err");
    std::string app_dir = app.string() + "/", pref_dir = pref.string() + "/";
    std::string log_file = pref_dir + "grim-opal-log.txt";
    std::string refused = std::string(c.refusal) + app_dir + " (" + c.reason + ")";
    if (std::string(c.kind) == "one-page") {
        // The log fitted into the last page; the guard file found no room: both go on in the next folder.
        EXPECT_TRUE(contains(err, refused + ": the log, the guard file and the crash dump go on in " + pref_dir + "\n"))
            << err;
    } else {
        EXPECT_TRUE(contains(err, refused + "\nlog: " + log_file + "\n")) << err;
    }
    std::string log = read_file_text(log_file);
    EXPECT_TRUE(contains(log, "\nexe: " + app_dir + "\n")) << "the lines written before the move come along\n" << log;
    EXPECT_TRUE(contains(log, "FATAL: SDL could not start: ")) << log;
    EXPECT_TRUE(contains(log, "\n(the program ended during: SDL start)\n")) << log;
    EXPECT_EQ(read_file_text(pref / "grim-opal-guard.txt"), std::string("build ") + build_id() + "\nat SDL start\n")
        << "the guard file keeps the record there";
    EXPECT_TRUE(contains(err, "[message box] GRIM OPAL\nSDL could not start: ")) << err;
    EXPECT_TRUE(contains(err, "Please send this file:\n" + log_file + "\n")) << "the box names where the log is\n" << err;
    EXPECT_FALSE(contains(read_file_text(out / "listing"), "grim-opal-guard.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, AppLogFolder,
    ::testing::Values(folder_case{"read-only", "cannot write the log in ", "Read-only file system"},
                      folder_case{"full", "cannot write the log in ", "No space left on device"},
                      folder_case{"one-page", "!! the guard file could not be written in ", "No space left on device"}),
    [](const ::testing::TestParamInfo<folder_case>& i) {
        std::string name = i.param.kind;
        return name == "one-page" ? std::string("one_page") : name == "read-only" ? std::string("read_only") : name;
    });
