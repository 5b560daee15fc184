// The command line: the parsed options and the run mode they select.
#pragma once

struct run_options {
    bool windowed = false;                 // --window: a resizable window instead of desktop full screen
    bool sound = true;                     // --nosound turns it off: no audio device, counter clock
    double start_time = 0.0;               // --t: show time to start at, in seconds
    const char* timeline_path = nullptr;   // --timeline: use this file instead of searching for timeline.txt
    const char* capture_times = nullptr;   // --capture: comma list of seconds; selects capture mode
    const char* record_path = nullptr;     // --record: output video file; selects record mode
    int record_fps = 60;                   // --fps: as given; record_fps_or_default() applies the 60 rule
    const char* capture_dir = ".";         // --out: directory of the capture mode's PNG files
    int output_width = 1280;               // --size WxH: picture size of capture and record
    int output_height = 720;
    int smoke_frames = 0;                  // --smoke: selects the smoke test when above 0
    bool shader_test = false;              // --shadertest: selects the shader test driver
    const char* compile_program = nullptr; // --compile-test program defines: selects the compile-test child
    const char* compile_defines = "-";
    const char* shaders_dir = nullptr;     // --shaders: the folder whose files replace the built-in shaders
    bool check = false;                    // --check: report the timeline's and the shaders' problems, play nothing
};

enum run_mode {
    MODE_PLAY = 0,
    MODE_SMOKE,
    MODE_CAPTURE,
    MODE_RECORD,
    MODE_COMPILE_TEST,
    MODE_SHADER_TEST,
    MODE_CHECK,
};

// The options of this process, filled once by main().
extern run_options options;

enum { OPTION_NOTES_SIZE = 512 };
// What the last parse ignored, one log line each ("--t nan ignored: ...\n"), empty when nothing: the
// parse runs before the log is open, so the start-up logs these once it is.
extern char option_notes[OPTION_NOTES_SIZE];

// Fills *out from the command line (defaults first), sets the run state's hud_enabled, fixed scale and
// restart_count, and saves argc/argv there. Never fails: unknown arguments and options missing their
// values are skipped. A --t that is not finite or outside 0..3600 s and a --scale that is not finite or
// outside 0.1..1.0 are ignored (the earlier value stays) with a line in option_notes; other numbers are
// read leniently (no number gives 0).
void parse_options(int argc, char** argv, run_options* out);

// The run mode the options select; the first match of check, shader test, compile test, record, capture,
// smoke wins.
run_mode select_run_mode(const run_options& o);

// The frame rate record mode uses: record_fps, or 60 when that is 0 or less.
int record_fps_or_default(const run_options& o);
