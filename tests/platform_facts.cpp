// Folders, file times and the system facts, read from small fixture trees in place of /sys and /etc.
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Puts the platform layer's questions to files and folders that the tests write themselves, then
// compares the answers with what was written. The fixture gives each test its own root folder,
// spit fills it, and the path or an environment variable points the platform call there. The
// program's folder, the kernel version and the processor's brand come from the real machine, so
// those checks only look at form. The base folder is read at program start, before a test changes
// TMPDIR, so later fixtures do not follow that change.
static const fs::path scratch_base = fs::temp_directory_path();

// Makes the parent folders as well, so a test can write a deep path in one call. Binary mode keeps
// the bytes as given, and the stream closes on return, so the text is on file before the platform
// call reads it.
static void spit(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

struct FactsTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        std::random_device rd;
        root = scratch_base / ("grim-platform-facts-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
    }
    void TearDown() override
    {
        // With an error code remove_all reports trouble without throwing, so a failed clean-up
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST_F(FactsTest, DesktopFolderFollowsTheUserDirsFile)
{
    fs::path home = root / "home", config = root / "config";
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / "Bureau");
    fs::create_directories(root / "elsewhere" / "desk");
    platform_set_env("HOME", home.c_str());
    platform_set_env("XDG_CONFIG_HOME", config.c_str());
    // The table below keeps only a pointer into this string, so it has to live as long as the
    // cases do.
    std::string absolute = "XDG_DESKTOP_DIR=\"" + (root / "elsewhere" / "desk").string() + "\"\n";
    // No file, or an entry that is neither absolute nor under $HOME, falls back to Desktop in the
    // home folder. A well-formed entry for a folder that does not exist is a failure instead, with
    // no fallback. The third case mixes in a comment, another key, leading spaces and a Windows
    // line end, none of which may get in the way.
    struct Case {
        const char* user_dirs;  // null: no file
        std::string expected;   // empty: the call fails
    } cases[] = {
        {nullptr, (home / "Desktop").string() + "/"},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", (home / "Bureau").string() + "/"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/x\"\n  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\r\n", (home / "Bureau").string() + "/"},
        {absolute.c_str(), (root / "elsewhere" / "desk").string() + "/"},
        {"XDG_DESKTOP_DIR=\"relative/path\"\n", (home / "Desktop").string() + "/"},
        {"XDG_DESKTOP_DIR=\"$HOME/Missing\"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user_dirs ? c.user_dirs : "(no file)");
        // Takes away the previous case's file, so that the case without one really runs without
        // it.
        fs::remove(config / "user-dirs.dirs");
        if (c.user_dirs) spit(config / "user-dirs.dirs", c.user_dirs);
        char buf[1024] = "";
        int rc = platform_desktop_dir(buf, sizeof buf);
        if (c.expected.empty()) {
            EXPECT_NE(rc, 0);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(std::string(buf), c.expected);
        }
    }
}

TEST_F(FactsTest, InsideTheTemporaryDirectoryComparesRealPaths)
{
    fs::path temp = root / "t";
    for (const char* d : {"t/app", "t2/app", "other"}) fs::create_directories(root / d);
    // The link lies outside the temporary folder but leads into it, so comparing the path as
    // written would give the wrong answer.
    fs::create_directory_symlink(temp / "app", root / "other" / "link");
    platform_set_env("TMPDIR", temp.c_str());
    // Links and ".." are resolved before the comparison: t/../other begins with the temporary
    // folder's path yet is really other. The match must also end at a folder boundary, or t2/app
    // would pass as lying inside t. A folder that does not exist counts as outside.
    struct Case {
        fs::path dir;
        bool inside;
    } cases[] = {
        {temp / "app", true},
        {temp, true},
        {root / "t2" / "app", false},  // shares the name's start only
        {root / "other" / "link", true},
        {temp / ".." / "other", false},
        {root / "does-not-exist", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        EXPECT_EQ(platform_dir_inside_temp(c.dir.c_str()), c.inside);
        // A closing slash must not change the answer, since the platform's own folder calls return
        // paths that end in one.
        EXPECT_EQ(platform_dir_inside_temp((c.dir.string() + "/").c_str()), c.inside);
    }
    char buf[1024];
    ASSERT_EQ(platform_temp_dir(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), temp.string() + "/");
    // With TMPDIR taken away the folder falls back to /tmp/, again with the closing slash.
    platform_set_env("TMPDIR", nullptr);
    ASSERT_EQ(platform_temp_dir(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/tmp/");
}

TEST_F(FactsTest, ProgramDirectoryHoldsTheExecutable)
{
    char dir[1024], exe[1024];
    ASSERT_EQ(platform_program_dir(dir, sizeof dir), 0);
    ASSERT_EQ(platform_own_exe(exe, sizeof exe), 0);
    EXPECT_EQ(dir[std::strlen(dir) - 1], '/');
    // rfind with position 0 can only match at the very start, so this asks whether the
    // executable's path begins with the folder.
    EXPECT_EQ(std::string(exe).rfind(dir, 0), 0u);
    EXPECT_TRUE(fs::equivalent(fs::path(exe).parent_path(), fs::path(dir)));
    EXPECT_NE(platform_own_exe(exe, 4), 0) << "a path that does not fit is a failure";
}

TEST_F(FactsTest, FileStampKeepsTheFullTimeAndTheSize)
{
    fs::path f = root / "timeline.txt";
    platform_file_stamp st;
    EXPECT_NE(platform_stat_file(f.c_str(), &st), 0);
    // A failed call still fills the stamp, with -1 for time and size, so st never keeps stale
    // values.
    EXPECT_EQ(st.mtime_ns, -1);
    EXPECT_EQ(st.size, -1);
    spit(f, "four");
    // Cutting the time to whole seconds and adding 123 ms makes the fraction known: the remainder
    // below one second must be 123000000 ns. The file clock may count from another year than 1970,
    // but whole seconds leave the fraction alone.
    auto at = std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(f).time_since_epoch());
    fs::last_write_time(f, fs::file_time_type(at + std::chrono::milliseconds(123)));
    ASSERT_EQ(platform_stat_file(f.c_str(), &st), 0);
    EXPECT_EQ(st.size, 4);
    EXPECT_EQ(st.mtime_ns % 1000000000LL, 123000000LL) << "the part below the second is kept";
    EXPECT_LE(std::llabs(st.mtime_ns / 1000000000LL - (long long)std::time(nullptr)), 60) << "seconds since 1970";
    platform_file_stamp same = st, longer = st, later = st;
    longer.size = 5;
    // One nanosecond is enough to make two stamps differ, so a quick second save is not missed.
    later.mtime_ns += 1;
    EXPECT_TRUE(platform_same_stamp(st, same));
    EXPECT_FALSE(platform_same_stamp(st, longer));
    EXPECT_FALSE(platform_same_stamp(st, later));
}

// A file renamed over another with the same time and size is still another file; what a path names is told.
TEST_F(FactsTest, FileStampTellsWhichFileAndWhatKind)
{
    fs::path f = root / "timeline.txt", g = root / "timeline.new";
    spit(f, "four");
    spit(g, "FOUR");
    // Time and size now agree for both files (4 bytes each), which leaves only the file's identity
    // to tell them apart.
    fs::last_write_time(g, fs::last_write_time(f));
    platform_file_stamp a, b;
    ASSERT_EQ(platform_stat_file(f.c_str(), &a), 0);
    EXPECT_EQ(a.kind, PLATFORM_FILE_REGULAR);
    fs::rename(g, f);
    ASSERT_EQ(platform_stat_file(f.c_str(), &b), 0);
    EXPECT_EQ(b.mtime_ns, a.mtime_ns);
    EXPECT_EQ(b.size, a.size);
    EXPECT_EQ(b.volume, a.volume) << "the same file system";
    // Both files existed at once before the rename, so the file system cannot have given them the
    // same id.
    EXPECT_NE(b.file_id, a.file_id);
    EXPECT_FALSE(platform_same_stamp(a, b));

    ASSERT_EQ(platform_stat_file(root.c_str(), &b), 0);
    EXPECT_EQ(b.kind, PLATFORM_FILE_FOLDER);
    ASSERT_EQ(platform_stat_file("/dev/null", &b), 0);
    EXPECT_EQ(b.kind, PLATFORM_FILE_DEVICE);
    EXPECT_NE(platform_stat_file((root / "missing").c_str(), &b), 0);
    EXPECT_EQ(b.kind, PLATFORM_FILE_NONE);
    // A missing path gives the same stamp as the constant, so a caller can test for "no file" by
    // comparison.
    EXPECT_TRUE(platform_same_stamp(b, PLATFORM_NO_STAMP));
}

TEST_F(FactsTest, OpenRegularFileReadsFilesOnly)
{
    fs::path f = root / "timeline.txt";
    spit(f, "section 0 a\n");
    platform_file_stamp st, listed;
    long long h = platform_open_regular_file(f.c_str(), &st);
    ASSERT_GE(h, 0);
    ASSERT_EQ(platform_stat_file(f.c_str(), &listed), 0);
    EXPECT_TRUE(platform_same_stamp(st, listed)) << "the opened file's stamp";
    char buf[64];
    // The text is 12 bytes long: 7 are read here, the remaining 5 by the next call although the
    // buffer holds 64, and then 0 marks the end.
    EXPECT_EQ(platform_read_file(h, buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "section");
    EXPECT_EQ(platform_read_file(h, buf, sizeof buf), 5);
    EXPECT_EQ(platform_read_file(h, buf, sizeof buf), 0) << "the end";
    platform_close_file(h);

    // Each refusal returns -1 but still reports the kind, so a caller can say why. A device such
    // as /dev/zero never ends, and reading it as a file would not stop.
    struct {
        fs::path path;
        int kind;
    } refused[] = {{root, PLATFORM_FILE_FOLDER}, {"/dev/zero", PLATFORM_FILE_DEVICE}, {root / "missing", PLATFORM_FILE_NONE}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(platform_open_regular_file(c.path.c_str(), &st), -1);
        EXPECT_EQ(st.kind, c.kind);
    }
    // The handle of a failed open may be passed on: reading gives -1, and closing does nothing
    // that stops the test.
    EXPECT_EQ(platform_read_file(-1, buf, sizeof buf), -1);
    platform_close_file(-1);
}

TEST_F(FactsTest, OperatingSystemLine)
{
    // The value may stand in double quotes, single quotes or none. Without PRETTY_NAME the line
    // starts with plain Linux, even when NAME is there, just as it does without the file.
    struct Case {
        const char* os_release;  // null: no file
        const char* starts;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm), kernel "},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux, kernel "},
        {"PRETTY_NAME=Plain\n", "Plain, kernel "},
        {"NAME=\"No pretty name\"\n", "Linux, kernel "},
        {nullptr, "Linux, kernel "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.starts);
        fs::path f = root / "os-release";
        fs::remove(f);
        if (c.os_release) spit(f, c.os_release);
        char line[256];
        ASSERT_EQ(platform_os_line(line, sizeof line, f.c_str()), 0);
        std::string s = line;
        EXPECT_EQ(s.rfind(c.starts, 0), 0u) << s;
        EXPECT_GT(s.size(), std::strlen(c.starts)) << "the kernel version follows";
        EXPECT_EQ(s.find('\n'), std::string::npos);
    }
}

TEST_F(FactsTest, ProcessorBrandIsTheRaw48Bytes)
{
    // 48 characters and the closing zero need 49 bytes, so 64 is enough and the 16 bytes further
    // down are not. That second call must fail, not return a shortened name.
    char brand[64];
    if (platform_cpu_brand(brand, sizeof brand) != 0) GTEST_SKIP() << "no brand string on this processor";
    EXPECT_LE(std::strlen(brand), 48u);
    EXPECT_GT(std::strlen(brand), 0u);
    char small[16];
    EXPECT_NE(platform_cpu_brand(small, sizeof small), 0);
}

// Lays out one device as sysfs does: a folder named by its address, with one value and a line end
// per file. A null boot_vga leaves that file out.
static void pci_device(const fs::path& root, const char* address, const char* cls, const char* vendor,
                       const char* device, const char* boot_vga)
{
    fs::path d = root / address;
    spit(d / "class", std::string(cls) + "\n");
    spit(d / "vendor", std::string(vendor) + "\n");
    spit(d / "device", std::string(device) + "\n");
    if (boot_vga) spit(d / "boot_vga", std::string(boot_vga) + "\n");
}

// Vendors start at the margin, devices after one tab and subsystems after two; class lines start
// with C. The last line repeats the id 3e92 as a class, so a lookup that only searches for the
// number could pick up the wrong text.
static const char* const PCI_IDS =
    "# pci.ids fixture\n"
    "8086  Intel Corporation\n"
    "\t1234  Some bridge\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "\t\t1028 0869  Vostro 3470\n"
    "10de  NVIDIA Corporation\n"
    "\t1eb8  TU104GL [Tesla T4]\n"
    "1af4  Red Hat, Inc.\n"
    "\t1050  Virtio 1.0 GPU\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n"
    "C 3e92  not a vendor\n";

TEST_F(FactsTest, GraphicsAdaptersAreTheDisplayClassDevices)
{
    fs::path pci = root / "pci";
    // The first byte of the class decides: 0x03 is a display device whatever follows, so 0x0302
    // and 0x0380 count as well, while the 0x0601 bridge does not. Five of the six devices remain.
    pci_device(pci, "0000:01:00.0", "0x030200", "0x10de", "0x1eb8", "0");
    pci_device(pci, "0000:00:02.0", "0x030000", "0x8086", "0x3e92", "1");
    pci_device(pci, "0000:00:1f.0", "0x060100", "0x8086", "0x1234", nullptr);  // a bridge
    pci_device(pci, "0000:02:00.0", "0x038000", "0x10de", "0x2222", nullptr);  // vendor known only
    pci_device(pci, "0000:03:00.0", "0x030000", "0xabcd", "0x0001", nullptr);  // neither known
    pci_device(pci, "0000:04:00.0", "0x030000", "0x1af4", "0x1050", nullptr);
    spit(root / "pci.ids", PCI_IDS);

    platform_gpu gpus[16];
    int n = platform_gpu_adapters(gpus, 16, pci.c_str(), (root / "pci.ids").c_str());
    ASSERT_EQ(n, 5);
    // The list is in address order, not in the order the folders were made: 00:02.0 comes before
    // 01:00.0. Only a boot_vga of 1 makes an adapter primary; 0 and a missing file both give
    // false. An unknown device keeps its vendor's name, and an unknown vendor leaves the bare ids.
    const struct {
        const char* name;
        bool primary;
    } expected[] = {
        {"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]", true},
        {"NVIDIA Corporation TU104GL [Tesla T4]", false},
        {"NVIDIA Corporation device 2222", false},
        {"PCI device abcd:0001", false},
        {"Red Hat, Inc. Virtio 1.0 GPU", false},
    };
    for (int i = 0; i < n; i++) {
        EXPECT_STREQ(gpus[i].name, expected[i].name);
        EXPECT_EQ(gpus[i].primary, expected[i].primary) << expected[i].name;
    }

    EXPECT_EQ(platform_gpu_adapters(gpus, 2, pci.c_str(), (root / "pci.ids").c_str()), 2) << "at most max";
    n = platform_gpu_adapters(gpus, 16, pci.c_str(), (root / "no-such-file").c_str());
    ASSERT_EQ(n, 5);
    EXPECT_STREQ(gpus[0].name, "PCI device 8086:3e92") << "without pci.ids the ids stand";
    // A missing device folder counts as no adapters and is not an error.
    EXPECT_EQ(platform_gpu_adapters(gpus, 16, (root / "none").c_str(), nullptr), 0);
}

TEST_F(FactsTest, PowerSupplies)
{
    struct Supply {
        const char* name;
        const char* type;
        const char* online;    // null: no file
        const char* capacity;  // null: no file
        const char* scope;     // null: no file
    };
    // 255 means that the charge is not known, or that there is no battery. Only a Mains supply
    // that is online counts as plugged in, so the USB charger does not. With two batteries the
    // charge is that of BAT0, not an average: 40, not 65. A battery of scope Device belongs to an
    // accessory and is left out.
    struct Case {
        const char* what;
        std::vector<Supply> supplies;
        bool battery, plugged;
        int percent;
    } cases[] = {
        {"desktop", {{"AC", "Mains", "1", nullptr, nullptr}}, false, true, 255},
        {"laptop on mains", {{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "87", "System"}},
         true, true, 87},
        {"laptop on battery", {{"ADP1", "Mains", "0", nullptr, nullptr}, {"BAT1", "Battery", nullptr, "12", nullptr}},
         true, false, 12},
        {"unknown charge", {{"BAT0", "Battery", nullptr, nullptr, nullptr}}, true, false, 255},
        {"two batteries: the first",
         {{"BAT0", "Battery", nullptr, "40", nullptr}, {"BAT1", "Battery", nullptr, "90", nullptr}}, true, false, 40},
        {"a wireless mouse's battery is no system battery",
         {{"AC", "Mains", "1", nullptr, nullptr}, {"hidpp_battery_0", "Battery", nullptr, "55", "Device"}}, false,
         true, 255},
        {"usb charger only", {{"ucsi-source-psy", "USB", "1", nullptr, nullptr}}, false, false, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = root / "power";
        // Supplies of the case before would otherwise stay in the folder and be counted again.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const Supply& s : c.supplies) {
            spit(dir / s.name / "type", std::string(s.type) + "\n");
            if (s.online) spit(dir / s.name / "online", std::string(s.online) + "\n");
            if (s.capacity) spit(dir / s.name / "capacity", std::string(s.capacity) + "\n");
            if (s.scope) spit(dir / s.name / "scope", std::string(s.scope) + "\n");
        }
        platform_power p;
        ASSERT_EQ(platform_power_status(&p, dir.c_str()), 0);
        EXPECT_EQ(p.has_battery, c.battery);
        EXPECT_EQ(p.plugged_in, c.plugged);
        EXPECT_EQ(p.percent, c.percent);
    }
    platform_power p;
    // Unlike the adapters, a missing folder is a failure here, but the result is still filled in
    // and reports no battery.
    EXPECT_NE(platform_power_status(&p, (root / "no-power").c_str()), 0);
    EXPECT_FALSE(p.has_battery);
}
