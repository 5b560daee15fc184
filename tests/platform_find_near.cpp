// The six places a file or folder is looked for: beside the program, then in the working directory,
// each as it is, one folder up and two folders up.
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include "support/files.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

TEST(FindNearProgram, PlacesAreTriedInTheirOrder)
{
    fs::path root = make_run_dir();
    fs::path prog = root / "p1" / "p2" / "prog", work = root / "w1" / "w2" / "work";
    fs::create_directories(prog);
    fs::create_directories(work);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // From the farthest to the nearest: each one added wins over those before it.
    const fs::path places[] = {root / "w1" / "thing", root / "p1" / "thing", work.parent_path() / "thing",
                               prog.parent_path() / "thing", work / "thing", prog / "thing"};
    const std::string found[] = {"../../thing", prog.string() + "/../../thing", "../thing",
                                 prog.string() + "/../thing", "thing", prog.string() + "/thing"};
    char out[1024];
    EXPECT_FALSE(platform_find_near_program(prog.c_str(), "thing", true, out, sizeof out));
    EXPECT_STREQ(out, "");
    for (int i = 0; i < 6; i++) {
        fs::create_directories(places[i]);
        ASSERT_TRUE(platform_find_near_program(prog.c_str(), "thing", true, out, sizeof out)) << i;
        EXPECT_EQ(std::string(out), found[i]) << i;
        EXPECT_FALSE(platform_find_near_program(prog.c_str(), "thing", false, out, sizeof out))
            << "a folder is no file that opens: " << i;
    }
    std::ofstream(work / "file.txt") << "x";
    ASSERT_TRUE(platform_find_near_program(nullptr, "file.txt", false, out, sizeof out));
    EXPECT_STREQ(out, "file.txt");
    EXPECT_FALSE(platform_find_near_program(nullptr, "file.txt", true, out, sizeof out)) << "a file is no folder";
    // A FIFO is found by its status, without the open that would wait for a writer; loading it then says
    // what it is.
    ASSERT_TRUE(make_fifo(work / "pipe.txt"));
    ASSERT_TRUE(platform_find_near_program(nullptr, "pipe.txt", false, out, sizeof out));
    EXPECT_STREQ(out, "pipe.txt");
    ASSERT_EQ(chdir(previous), 0);
}
