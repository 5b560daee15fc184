// The crash report's parts in-process: the signal-safe text, module and offset, the report lines for
// a made-up fault, and the dump written and read back.
#include "diagnostics/crash.h"
#include "diagnostics/crash_dump.h"
#include "diagnostics/guard.h"
#include "diagnostics/log.h"
#include "diagnostics/safe_text.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <random>
#include <string>
#include "support/files.h"

namespace fs = std::filesystem;

// Read during static initialisation, before SetUp points TMPDIR at a folder that is not created.
// temp_directory_path consults TMPDIR and throws when the folder is missing, so asking for it
// inside SetUp would fail from the second test of a run onwards.
static const fs::path scratch_base = fs::temp_directory_path();

static std::string fixed1(double v)
{
    // The safe_add functions append to what the buffer holds, so the text is cleared first; the
    // return copies it into a string before t goes out of scope.
    safe_text t;
    safe_clear(&t);
    safe_add_fixed1(&t, v);
    return t.buf;
}

TEST(SafeText, OneDecimalAsPrintfGivesIt)
{
    // The values sit around rounding steps: 0.04 goes down to 0.0 and 0.06 up to 0.1, 99.96
    // carries through both nines to 100.0, and -0.04 keeps its sign as -0.0.
    for (double v : {0.0, 0.04, 0.06, 1.0, 12.34, 12.36, 99.96, 187.5, 1234567.8, -3.21, -0.04})
        {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.1f", v);
            EXPECT_EQ(fixed1(v), expected) << v;
        }
}

TEST(SafeText, IntegersHexAndTruncation)
{
    safe_text t;
    safe_clear(&t);
    // The last argument is a minimum width, filled with spaces on the right: 7 in width 2 gives "7
    // ", while 12 already fills it and gets no space.
    safe_add_int(&t, 7, 2);
    safe_add(&t, "|");
    safe_add_int(&t, -120);
    safe_add(&t, "|");
    safe_add_int(&t, 12, 2);
    safe_add(&t, "|");
    // The digit count is a minimum too, and the flag chooses capital letters. Zero with a minimum
    // of one digit must still print as 0, not as nothing.
    safe_add_hex(&t, 0xC0000005ull, 8, true);
    safe_add(&t, "|");
    safe_add_hex(&t, 0x1aull, 1, false);
    safe_add(&t, "|");
    safe_add_hex(&t, 0, 1, false);
    EXPECT_STREQ(t.buf, "7 |-120|12|C0000005|1a|0");
    // Overlong text is dropped, not written past the end: n stops one short of the buffer size,
    // which leaves room for the terminator, and counts only the characters kept.
    for (int i = 0; i < 3000; i++) safe_add(&t, "x");
    EXPECT_EQ(t.n, sizeof t.buf - 1);
    EXPECT_EQ(std::strlen(t.buf), t.n);
}

TEST(ModuleAndOffset, NamesTheModuleFileAndTheDistanceFromItsBase)
{
    platform_module m;
    ASSERT_TRUE(platform_module_of((const void*)&module_and_offset, &m));
    char text[400];
    module_and_offset((const void*)&module_and_offset, text, sizeof text);
    char expected[400];
    // The expected offset is worked out from the base that platform_module_of reported, so the
    // printed text and the module lookup have to agree.
    std::snprintf(expected, sizeof expected, "test_diag_crash+0x%llx",
                  (unsigned long long)((unsigned long long)(const void*)&module_and_offset - m.base));
    EXPECT_STREQ(text, expected);
    // The function is linked into the test program itself, so its module must be the executable.
    EXPECT_EQ(m.base, platform_exe_base());

    // A function of a shared library is named by the library's file. Taken from the C library itself:
    // a sanitizer build puts its own interceptor, in a library of its own, behind &std::strlen.
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing: it gives a handle only when the C library is already in the
    // process, and null otherwise.
    ASSERT_NE(libc, nullptr) << dlerror();
    void* libc_strlen = dlsym(libc, "strlen");
    ASSERT_NE(libc_strlen, nullptr) << dlerror();
    module_and_offset(libc_strlen, text, sizeof text);
    // Only the start of the name is compared, because the offset of strlen differs between builds
    // of the C library.
    EXPECT_EQ(std::strncmp(text, "libc.so", 7), 0) << text;
    // Even with RTLD_NOLOAD, dlopen took a reference, which is given back here.
    dlclose(libc);
}

TEST(ModuleAndOffset, AnAddressOutsideEveryModuleIsItsOwnOffset)
{
    char text[400];
    module_and_offset(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "?+0x0");
    module_and_offset((const void*)0x10, text, sizeof text);
    EXPECT_STREQ(text, "?+0x10");
}

// A normal log in a folder of its own, with the dump path beside it.
struct CrashReport : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        std::random_device rd;
        // Two random numbers in the name keep test processes that run side by side out of each
        // other's folders.
        root = scratch_base / ("grim-diag-crash-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
        platform_set_env("TMPDIR", (root / "no-temp").c_str());
        log_set_program_dir((root.string() + "/").c_str());
        set_log_quiet(false);
        open_log();
        guard_reset();
        // A fault is reported once per process while this flag stays set, so without clearing it a
        // later test would see no report at all.
        crash_reported = 0;
    }
    void TearDown() override
    {
        forget_log();
        log_set_program_dir(nullptr);
        platform_unlock_folder();
        // With an error_code, a failed removal does not throw, so cleaning up cannot fail a test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A null write as the fault handler would describe it.
    platform_fault null_write()
    {
        platform_fault f;
        // Zeroing everything first leaves the fault address null, which the report is expected to
        // print as "address 0x0".
        std::memset(&f, 0, sizeof f);
        f.signal = 11;
        f.code = 1;
        f.exception_code = 0xC0000005ul;
        f.access = 1;
        // A real function of this program serves as the faulting instruction, so that the module
        // lookup has something to find.
        f.pc = (void*)&module_and_offset;
        f.sp = (void*)&f;
        f.thread_id = 77;
        f.reg_count = 2;
        f.regs[0] = 0x1234;
        f.regs[1] = 0x5678;
        return f;
    }
};

TEST_F(CrashReport, LogsTheCrashTheAccessTheFramesAndTheDumpOnce)
{
    set_activity("tun");
    platform_fault f = null_write();
    testing::internal::CaptureStderr();
    report_fault(&f);
    report_fault(&f);  // a second fault skips its report
    std::string err = testing::internal::GetCapturedStderr();
    std::string log = read_file_text(log_path());

    char where[400];
    module_and_offset(f.pc, where, sizeof where);
    char head[600];
    std::snprintf(head, sizeof head, "\nCRASH: exception 0xC0000005 at %s (exe loaded at 0x%llx)\n", where,
                  platform_exe_base());
    EXPECT_NE(log.find(head), std::string::npos) << log;
    // The function's name follows where the program exports its symbols (the program does, this test does not).
    EXPECT_NE(log.find("  SIGSEGV 11 during: tun (at 0.0 s of the demo)\n  writing address 0x0\n  #0  " +
                       std::string(where)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(std::string("minidump: ") + dump_path() + "\n"), std::string::npos) << log;
    // The first and last match being the same place means one occurrence; the search for the
    // heading above has already ruled out none.
    EXPECT_EQ(log.find("CRASH"), log.rfind("CRASH")) << "reported once";
    EXPECT_NE(err.find(std::string("[message box] GRIM OPAL\nGRIM OPAL crashed (exception 0xC0000005).\n\n"
                                   "Please send these files:\n") +
                       log_path() + "\n" + dump_path() + "\n"),
              std::string::npos)
        << err;
}

TEST_F(CrashReport, WithoutADumpPathTheBoxNamesOnlyTheLog)
{
    open_log(LOG_TEST_CHILD);  // a log without a dump beside it, as a compile-test copy has
    ASSERT_STREQ(dump_path(), "");
    platform_fault f = null_write();
    testing::internal::CaptureStderr();
    report_fault(&f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(read_file_text(log_path()).find("minidump: could not be written\n"), std::string::npos);
    // The second newline straight after the log path shows that the list of files ends there, with
    // no line for a dump.
    EXPECT_NE(err.find(std::string("Please send these files:\n") + log_path() + "\n\n"), std::string::npos) << err;
}

TEST_F(CrashReport, TheDumpReadsBackWhole)
{
    set_activity("kal");
    platform_fault f = null_write();
    unsigned char marks[256];
    // The 256 bytes all differ, so a copy that is shifted or cut cannot compare equal.
    for (int i = 0; i < 256; i++) marks[i] = (unsigned char)i;
    f.sp = marks + 128;  // the dump keeps 128 bytes below the stack pointer too
    ASSERT_TRUE(write_crash_dump(dump_path(), &f, 0xC0000005ul, 47.25));
    crash_dump d;
    std::string error;
    ASSERT_EQ(read_crash_dump(dump_path(), &d, &error), 0) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(d.info.signal, 11u);
    EXPECT_EQ(d.info.exception_code, 0xC0000005u);
    EXPECT_EQ(d.info.access, 1);
    EXPECT_EQ(d.info.thread_id, 77);
    EXPECT_DOUBLE_EQ(d.info.show_time, 47.25);
    EXPECT_STREQ(d.info.activity, "kal");
    EXPECT_STREQ(d.info.build, build_id());
    EXPECT_STREQ(d.info.signal_name, "SIGSEGV");
    EXPECT_EQ(d.info.pc, (uint64_t)f.pc);
    ASSERT_EQ(d.registers.size(), 2u);
    EXPECT_EQ(d.registers[1].value, 0x5678u);
    EXPECT_EQ(d.registers[0].name, platform_register_name(0));
    ASSERT_FALSE(d.frames.empty());
    // The stack walk in the dump begins at the faulting instruction itself.
    EXPECT_EQ(d.frames[0], (uint64_t)f.pc);
    EXPECT_NE(d.maps.find("test_diag_crash"), std::string::npos);
    // This finds the marks inside the saved stack: if the copy starts 64 bytes below them, offset
    // is 64 and at least 320 bytes must be saved. The subtraction is unsigned and would wrap if
    // the copy started above the marks, so the next assertion stops the test before offset is
    // used.
    uint64_t offset = (uint64_t)marks - d.stack_address;
    ASSERT_LE(d.stack_address, (uint64_t)marks);
    ASSERT_GE(d.stack.size(), offset + 256);
    EXPECT_EQ(std::memcmp(d.stack.data() + offset, marks, 256), 0);
}

TEST_F(CrashReport, ACutDumpIsStillReadAndSaysSo)
{
    platform_fault f = null_write();
    ASSERT_TRUE(write_crash_dump(dump_path(), &f, 0xC0000005ul, 1.0));
    fs::resize_file(dump_path(), 16 + 16 + sizeof(crash_info));  // header and the crash record only
    crash_dump d;
    std::string error;
    // Zero means that the dump is usable, and the error text then serves as a warning: a caller
    // has to look at both to know that parts are absent.
    ASSERT_EQ(read_crash_dump(dump_path(), &d, &error), 0) << error;
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
    EXPECT_EQ(d.info.signal, 11u);

    { std::FILE* w = std::fopen(dump_path(), "wb"); ASSERT_NE(w, nullptr); std::fputs("not a dump", w); std::fclose(w); }
    // Unlike a cut dump, a file that does not begin as a dump is refused with a nonzero result.
    EXPECT_NE(read_crash_dump(dump_path(), &d, &error), 0);
}
