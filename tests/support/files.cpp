/*
 * Moves whole files between disk and strings in binary mode, so the bytes pass unchanged, and
 * creates named pipes with owner-only access (mode 0600).
 */
#include "support/files.h"
#include <fstream>
#include <iterator>
#include <sys/stat.h>

std::string read_file_text(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool make_fifo(const std::filesystem::path& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}
