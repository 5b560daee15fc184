// The on-screen display for the author and the notice over an effect that cannot be drawn,
// both drawn into the overlay canvas on top of a fresh painting.
#pragma once

struct canvas;
struct segment;

// Everything the display shows, read by the caller at the moment of drawing.
struct hud_values {
    double show_time;            // the frame being composed
    const char* section_name;    // the section of the frame's music clock
    int paused;                  // the composition's paused flag
    const segment* base;         // the base segment S
    const segment* shown;        // the segment of the primary layer
    float fps;                   // fps_estimate
    float gpu_ms;                // last_gpu_ms
    float budget_ms;             // frame_budget_ms
    float fixed_scale;           // fixed_scale
    int current_effect;          // the effect drawn alone in the last frame, or -1
    const char* timeline_error;  // empty when the last load succeeded
};

// The three lines of the display (buffers of 128, 128 and 160 bytes).
void hud_lines(const hud_values& v, char* line1, char* line2, char* line3);
// Draws the display box with its lines and the timeline error.
void draw_hud(canvas* c, const hud_values& v);
// The effect whose notice a frame of segment s shows (switched off or still compiling), or -1.
int notice_effect(const segment& s);

enum {
    NOTICE_WIDTH = 560,       // the notice box
    NOTICE_HEIGHT = 56,
    NOTICE_SPOT_COUNT = 6,    // the places it may stand
    NOTICE_CLEARANCE = 8,     // pixels around the box that must be clear too: one cell of the layout check
    OVERLAY_INK_MARGIN = 16,  // of 255: a pixel more opaque than the canvas's faintest by this much is painted
};

// The notice box's top left corner at spot n (0..5): bottom left, where it stands when nothing else is
// there, then top left, bottom right, top right, bottom centre, top centre.
struct notice_spot {
    int x, y;
};
notice_spot notice_spot_at(int n);

// Where the notice goes over an overlay painted with everything else of the frame, so that it covers no
// label and no word: the spot in use (previous, -1 for none) while no painted pixel lies in its box or
// within NOTICE_CLEARANCE of it; otherwise the first such spot in order; when there is none, the spot
// with the fewest painted pixels there.
int place_notice(const canvas* c, int previous);

// Where the notice stood, and in which segment (its index; -1 none yet).
struct notice_place {
    int segment;
    int spot;
};
// The spot of the notice in a frame of the segment of index segment: place_notice from the spot it stood
// at in the last frame of the same segment, from none in a new one; *place is updated.
int follow_notice(const canvas* c, int segment, notice_place* place);

// The notice title for effect e ("SCENE STILL LOADING: ..." or "SCENE SKIPPED: ...", 96 bytes).
void notice_title(int effect, int late, char* title);
// Draws the notice box for effect e, late (still compiling) or switched off, at spot (0..5, see above).
void draw_notice(canvas* c, int effect, int late, int spot);
// Draws the notice over a program that did not build while the show plays: its name and the compiler's
// first message (above the effect notice's place).
void draw_shader_notice(canvas* c, const char* program, const char* message);
