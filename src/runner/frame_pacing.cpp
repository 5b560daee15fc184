// Frame pacing where the display gives no vsync: the loop waits for the next frame's time itself.
#include "runner/frame_pacing.h"

frame_pacing pacing_start(int swap_interval, int refresh, double now)
{
    frame_pacing p;
    p.interval = 1.0 / (refresh > 0 ? refresh : 60);
    p.on = swap_interval != 1;
    p.window_start = now;
    p.window_frames = 0;
    p.deadline = now;
    return p;
}

double pacing_after_present(frame_pacing* p, double now)
{
    if (!p->on) {
        if (++p->window_frames < PACING_WINDOW_FRAMES) return 0.0;
        // With vsync holding the swap, the window takes its frames' time at the refresh rate (a few
        // queued frames may go faster); far less than that means nothing holds the loop.
        bool too_fast = now - p->window_start < PACING_WINDOW_FRAMES * p->interval * (2.0 / 3.0);
        p->window_start = now;
        p->window_frames = 0;
        if (!too_fast) return 0.0;
        p->on = true;
        p->deadline = now;
    }
    p->deadline += p->interval;
    if (p->deadline < now - p->interval) p->deadline = now;  // fell behind: no burst of frames to catch up
    double wait = p->deadline - now;
    return wait > 0.0 ? wait : 0.0;
}
