// The overlay: the effect label and the timeline's words (nine styles), painted into the
// 1280x720 overlay canvas only when what they show changes.
#pragma once
#include <cstdint>

struct canvas;
struct rgba;
struct segment;
struct word;
struct music_clock;

enum { OVERLAY_WIDTH = 1280, OVERLAY_HEIGHT = 720, OVERLAY_KEY_SIZE = 2048 };

// Repaints the canvas with the label and the active words of base segment s at show time t
// when the key of what is visible differs from the last one; 1 when repainted, else 0.
int draw_overlay(canvas* c, const segment& s, double t, const music_clock& clock);
// Makes the next draw_overlay repaint whatever it shows.
void invalidate_overlay();
// The key of the last painting (empty at start; a single byte 1 after invalidate_overlay).
const char* current_overlay_key();

// --- the pieces of the painting, exposed for the tools and the tests -----------------------

// Label texts of a segment: the number text, the title and the description (title empty: no label).
struct overlay_label_texts { const char* number; const char* title; const char* description; char number_buf[12]; };
void overlay_label_texts_of(const segment& s, overlay_label_texts* out);
// 1 when the label slides in from the right (opposite to the first verse line), 0 for the left.
int overlay_side_right(const segment& s);
// How far the label is in, 0..1 (0 when the segment has none or has ended).
float overlay_label_vis(const segment& s, double t);
// 1 when word w of s is active at show time t; *local receives its local beat time.
int overlay_word_active(const segment& s, const word& w, double t, float* local);
// Size of the display lettering (riso, big, count) before the pop factor, text-width limit included.
float overlay_display_size(int style, const char* text);
// The typed part of a line or tag: the first bytes by local time, "_" while incomplete; 1 when complete.
int overlay_typed_text(const char* text, float local, char* out, int out_size);
// The typing alpha of a line or tag word.
float overlay_typing_alpha(float local, float beats);
// The scramble character of letter m at local time; salt is 0 for the title, 77*slot for names.
char overlay_scramble(float local, int m, uint32_t salt);
// Credit slot of word number k of s (0 top left, 1 bottom right, 2 top right) and its counter text.
int overlay_credit_slot(const segment& s, int k);
void overlay_credit_counter(int slot, char* out, int out_size);
// Splits a credit text at its first "|" into role and name (role empty without one).
void overlay_credit_split(const char* text, char* role, int role_size, char* name, int name_size);
// 1 when a credit name is exactly the robot emoji U+1F916 (the robot head replaces the letters).
int overlay_is_robot(const char* name);
// The alert's jitter (pixels) and stripe phase (0 or 28 pixels) at local time for a word at beat.
void overlay_alert_jitter(float local, float beat, float* jx, float* jy, float* stripe_shift);

// --- painters of the single styles (overlay.cpp, overlay_words.cpp, overlay_credit.cpp) -----

// The ease-out curve 1 - (1 - c)^3 with c = clamp01(x).
float overlay_ease_out(float x);
// The width of n display-font codes at size with tracking between them; when it passes max_width, size and
// tracking shrink by the same factor and the width is max_width.
float overlay_fit_tracked(const int* codes, int n, float* size, float* tracking, float max_width);
// The integer mix of the scramble and the alert jitter (xor-shift 13, multiply, xor-shift 15).
uint32_t overlay_mix(uint32_t h);
// The label of s with visibility vis.
void paint_label(canvas* c, const segment& s, float vis);
// Word k of s at its local time, with the clock's kick pulse and show time t.
void paint_word(canvas* c, const segment& s, int k, float local, float kick, double t);
// The display lettering of riso, big and count words.
void paint_display(canvas* c, const word& w, float local, float kick);
// The typed line and the tag under the logo.
void paint_line(canvas* c, const word& w, float local);
void paint_tag(canvas* c, const segment& s, const word& w, float local, double t);
// The moving title, the verse box and the red alert.
void paint_wide(canvas* c, const word& w, float local, float kick);
void paint_verse(canvas* c, const word& w, float local);
void paint_alert(canvas* c, const word& w, float local);
// The credit screen of word k of s, and the robot head centred at (x, y) of size u.
void paint_credit(canvas* c, const segment& s, int k, float local, float kick);
void paint_robot(canvas* c, float x, float y, float u, float local, float kick);
