// The anagram scene: the title's eight letters hop through generated orders, then the camera pulls back
// over a wall of 1,701 orders and flies to the cell that holds the title.
#pragma once
#include "scenes/scene.h"

enum { ANAGRAM_ROWS = 81, ANAGRAM_COLS = 21, ANAGRAM_ORDERS = 40320 };

// The timing of one span, in beats.
struct anagram_phases {
    int N;           // generator steps
    float U, V, W, X;
};

// Draws the anagram scene into the 960x540 scene canvas.
void scene_anagram(canvas* c, float seconds, float span, const scene_clock* clock);

// Phase numbers for a span in seconds.
anagram_phases anagram_phases_for(float span);

// One random two-word order of "GRIMOPAL" from the stream; out gets nine characters and a zero.
void scramble_order(uint32_t* state, char out[10]);

// The word of generator step k (the final phrase from step last on); out gets nine characters and a zero.
void generator_word(int k, int last, char out[10]);

// The counter value at beat a for the given phases.
int anagram_counter(float a, const anagram_phases* ph);

// The counter line, "8 letters  ·  %5d / 40320 orders"; buf holds at least 64 bytes.
void anagram_counter_text(int value, char* buf, int size);

// Camera zoom and scroll at beat a.
void anagram_camera(float a, const anagram_phases* ph, float kick, float* zoom, float* scroll_x, float* scroll_y);

// The wall cell text (nine characters) and kind (0 random, 1 anagram, 2 the match), built on first use.
const char* anagram_cell(int row, int col, int* kind);

// One letter: style 0 plain, 1 pink and blue, 2 orange and blue.
void draw_anagram_letter(canvas* c, int ch, float x, float y, float size, float angle, int style, float alpha, float kick);
