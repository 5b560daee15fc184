// What the program binary inspection logs and keeps, on the software driver: Mesa hands out a program's
// binary while its shader cache is on (the harness gives every run a cache directory of its own).
#include "diagnostics/log.h"
#include "gpu/shader.h"
#include "shadertest/shadertest.h"
#include "support/files.h"
#include "support/gl_program.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test opens its own context and logs into a fresh directory, so the files it finds there
// were written by its own calls.
class BinaryInspection : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        ASSERT_EQ(open_test_context(), "");
        std::random_device rd;
        // Two random numbers in the name keep runs at the same time out of each other's directory.
        dir = fs::temp_directory_path() / ("grim-binary-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        log_set_program_dir((dir.string() + "/").c_str());
        open_log(LOG_TEST_DRIVER);
        // An empty path would mean that no log was opened.
        ASSERT_NE(log_path()[0], 0);
    }
    void TearDown() override
    {
        close_test_context();
        // The log is let go before its directory is removed. The removal takes an error code, so a
        // failure there does not throw.
        forget_log();
        log_set_program_dir(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static GLuint linked_post()
    {
        build_options options = {};
        // The tests read the binary back after linking, so the build is asked to keep it.
        options.keep_binary = true;
        effect_uniforms u = {};
        program_build b;
        // The build is finished only if it started well. A failure of either step gives 0, which
        // is never a valid program name, and the caller asserts on that.
        int failed = build_program("post", &u, &b, options) != 0 || finish_program(&b) != 0;
        return failed ? 0 : u.program;
    }
};

TEST_F(BinaryInspection, LogsTheBinaryAndAppendsItsTextUnderTheLabels)
{
    GLuint program = linked_post();
    ASSERT_NE(program, 0u) << shader_messages();
    testing::internal::CaptureStderr();
    inspect_program_binary(program, "post", "(first)");
    inspect_program_binary(program, "post", "(second)");
    std::string err = testing::internal::GetCapturedStderr();

    int bytes = 0, lines = -1, lmem = -1;
    unsigned format = 0;
    char kind[64] = "";
    // The scan reads the first of the two reports. The kind runs up to the comma and at most 63
    // characters, which leaves room for the terminator in its 64 bytes.
    ASSERT_EQ(std::sscanf(err.c_str(), "    binary %d bytes (format 0x%x), %63[^,], %d lines of text, lmem named %d times",
                          &bytes, &format, kind, &lines, &lmem),
              5)
        << err;
    EXPECT_GT(bytes, 0);
    EXPECT_STREQ(kind, "no NVIDIA assembly");
    EXPECT_GE(lines, 0);

    std::string text = read_file_text(dir / "grim-opal-nvasm.txt");
    char header[160];
    std::snprintf(header, sizeof header, "\n==== post (first): %d bytes, format 0x%x ====\n", bytes, format);
    // Position 0 means that the first label opens the file, its leading newline included.
    EXPECT_EQ(text.find(header), 0u) << text.substr(0, 200);
    // The same program was inspected twice, so the size and format of the first report hold for
    // the second header too.
    std::snprintf(header, sizeof header, "\n==== post (second): %d bytes, format 0x%x ====\n", bytes, format);
    EXPECT_NE(text.find(header), std::string::npos) << "appended, not replaced";
    EXPECT_NE(read_file_text(dir / "grim-opal-shadertest.txt").find("    binary "), std::string::npos);
}

TEST_F(BinaryInspection, AProgramWithoutABinaryGetsOneLine)
{
    testing::internal::CaptureStderr();
    inspect_program_binary(0, "none", "-");  // no program: no binary length
    std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole text also rules out any further line.
    EXPECT_EQ(err, "    binary: the driver gives none\n");
    EXPECT_FALSE(fs::exists(dir / "grim-opal-nvasm.txt"));
}

}  // namespace
