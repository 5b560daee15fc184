// The reaction-diffusion message's geometry, read by rd.frag and by the effect drawing (C++), which runs
// the step with the message only inside the lane these numbers bound. Plain #define lines, valid in both
// languages. Lengths are in letter heights unless said otherwise.
#define MESSAGE_LETTER_HEIGHT 0.085  // in uv (fractions of the grid's height)
#define MESSAGE_ADVANCE 0.84         // from one letter slot to the next
#define MESSAGE_GLYPH_WIDTH 0.6
#define MESSAGE_SLOTS 10             // "SLOW BLOOM", the space included
#define MESSAGE_LANE_MARGIN 0.3      // the starved lane around the text
#define MESSAGE_WAVER 0.06           // at most this far the lane's edge wavers
#define MESSAGE_PEN_START (-0.1)     // bars (U.x) from which the pen fades in
#define MESSAGE_MELTED 1.3           // bars after U.y by which the strokes have melted back
