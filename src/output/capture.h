// Capture mode: chosen moments of the show drawn off-screen and written as PNG files.
#pragma once
#include <cstddef>

enum { CAPTURE_TIME_LIMIT = 512 };

// The times of a capture list: decimal numbers, each optionally followed by one comma; the list ends at
// the first text that is not a number. Returns how many were read (at most max), *rest points at the
// text left over (empty when the whole list was read).
int parse_capture_times(const char* list, double* times, int max, const char** rest);

// What is wrong with a capture request, written into message; 0 when it can run. end_seconds is the
// show's end, max_size the largest picture side the driver can render.
int check_capture_request(const double* times, int count, int width, int height, double end_seconds,
                          int max_size, char* message, size_t size);

// The file name of the frame at time t in dir ("%s/n%07.2f.png").
void capture_file_name(const char* dir, double t, char* out, size_t size);

// What capture mode is asked to do.
struct capture_request {
    const char* times;        // --capture: seconds separated by commas
    const char* dir;          // --out: folder of the PNG files (made when missing)
    int width, height;        // --size
    bool hud;                 // the on-screen display over the frames
    float fixed_scale;        // picture size factor
    bool keep_scales;         // --scale given: a finished background build keeps its factor
};

// Checks a request before the loading (its times against the show, its size against the driver, its folder,
// made when missing): 0 when it can run, else 1 after writing what is wrong to standard error.
int refuse_capture(const capture_request& request);

// Runs capture mode with the loaded show; the process exit code.
int run_capture(const capture_request& request);
