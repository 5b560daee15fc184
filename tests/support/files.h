// Whole-file reading and writing for tests.
#pragma once
#include <filesystem>
#include <string>

// The bytes of a file, empty when it cannot be read.
std::string read_file_text(const std::filesystem::path& path);

// Creates or truncates a file with the text.
void write_file_text(const std::filesystem::path& path, const std::string& text);

// Makes a FIFO (named pipe) at path; false when it cannot.
bool make_fifo(const std::filesystem::path& path);
