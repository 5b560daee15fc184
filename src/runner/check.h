// The check mode (--check): the timeline the program would play (or the one given) and, when a shaders
// folder is in force, every program built from it, each problem on standard output as
// "FILE:LINE: message", the form editors and CI read. No window, no sound, no log file; GL (through the
// offscreen driver when there is no display) only for the shaders.
#pragma once
#include <cstddef>

// Runs the check; the process's exit code: 0 when all is well, 1 otherwise.
int run_check();

// The "FILE:LINE: message" line for a timeline message ("timeline: line 3: unknown keyword 'x'") about the
// file at path whose text is text (may be null): a message without a line number names the line of the
// segment it speaks of, else line 1.
void timeline_problem_line(const char* path, const char* text, const char* message, char* out, size_t size);

// A compiler line of a program built from the folder as the check prints it: a located line
// ("kifs.frag:42: error: ...") with the file's path in the folder when the folder holds that file (see
// shader_file_in_folder), any other line under the program's own file and line 1.
void shader_problem_line(const char* folder, const char* program_file, const char* line, char* out, size_t size);
