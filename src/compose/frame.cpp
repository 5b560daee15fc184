// One frame of the show: the layers' requests, the scenes' canvases, the overlay and the post pass.
#include "compose/frame.h"
#include "compose/hud.h"
#include "compose/overlay.h"
#include "effects/effect_table.h"
#include "scenes/scene.h"
#include "scenes/scene_table.h"
#include <cmath>
#include <cstring>

// Turns the decisions for one show time into draw requests and hands the primary one to the post
// pass. compose_frame copies the accents of a frame_decision into the primary request, refreshes
// the overlay, then has fill_layer describe one layer, or two while a transition is open. A scene
// segment is painted into its canvas on the way, whereas an effect segment leaves an effect index
// in the request. The effect drawn alone is remembered between frames, and the on-screen display,
// drawn before the layers are filled, shows the previous frame's value.
static int drawn_alone = -1;
// Static because last_primary_request returns a reference, and primary_request points at
// incoming_request during a transition.
static draw_request primary_request, incoming_request;

int composed_effect() { return drawn_alone; }
const draw_request& last_primary_request() { return primary_request; }

// True when a layer shown before its own start, as the incoming one is in the first half of a
// transition, must wait at local time 0 rather than run on negative time.
static bool starts_at_zero(const segment& seg)
{
    if (seg.is_scene) return true;
    int e = find_effect(seg.effect);
    return e >= 0 && effect_table[e].holds_before_start;
}

static void paint_scene(draw_request* r, const segment& seg, double t, double local, const music_clock& clock,
                        float energy)
{
    int id = find_scene(seg.effect);
    r->effect = -1;
    if (id < 0) return;
    const scene_desc& row = scene_table[id];
    canvas* c = *row.target;
    // The scene's own time includes the t0 offset but not the segment's speed: 3 s into a segment
    // with t0 = 2 gives 5, and a 10 s segment gives a span of 12.
    float seconds = (float)(local + seg.t0);
    float span = (float)(seg.t0 + (seg.end - seg.start));
    scene_clock sc;
    sc.kick = clock.kick;
    sc.snare = clock.snare;
    sc.level = clock.hat;
    sc.beats = (float)clock.beats;
    sc.bars = (float)(seconds / SECONDS_PER_BAR);
    sc.show_seconds = (float)t;
    sc.weight = energy < 1.0f ? energy : 1.0f;
    sc.step16 = (int)std::floor(t / SECONDS_PER_SIXTEENTH);
    if (c) row.entry(c, seconds, span, &sc);
    r->canvas = c;
    r->prism_layer = id == SCENE_PRISM ? 1 : 0;
}

void fill_layer(draw_request* r, const segment& seg, double t, const music_clock& clock, float energy, int alert)
{
    double local = t - seg.start;
    if (local < 0.0 && starts_at_zero(seg)) local = 0.0;
    music_vector(&clock, &seg, r->clock);
    r->time = (float)(seg.speed * local + seg.t0);
    r->sim_time = (float)t;
    segment_extras(&seg, t, r->extras);
    // Must follow segment_extras, which is handed the whole array; the alert flag takes slot 3
    // whatever was put there.
    r->extras[3] = alert ? 1.0f : 0.0f;
    if (seg.is_scene) {
        paint_scene(r, seg, t, local, clock, energy);
        return;
    }
    r->effect = find_effect(seg.effect);
    if (r->effect < 0) r->effect = substitute_effect();  // the parser admits known keys only
    // The order of the tests matters: honour_reset records the index it is given, so it may be
    // asked only for a progressive effect whose segment wants a reset.
    if (is_progressive(r->effect) && seg.reset && honour_reset(seg.index)) r->restart_accumulation = 1;
}

// The overlay canvas, with the display and the notice drawn afresh over it when they are up.
static int update_overlay(const frame_decision& d, double t, const music_clock& clock, bool paused)
{
    if (!overlay_canvas) return 0;
    int e = d.base->is_scene ? -1 : find_effect(d.base->effect);
    bool notice = e >= 0 && (is_switched_off(e) || is_late(e));
    // Comes before draw_overlay, so that the display or notice of this frame is not painted on top
    // of the last one.
    if (notice || frame_settings.hud_enabled) invalidate_overlay();
    int changed = draw_overlay(overlay_canvas, *d.base, t, clock);
    if (frame_settings.hud_enabled) {
        hud_values v;
        v.show_time = t;
        v.section_name = clock.section ? clock.section->name : "";
        v.paused = paused ? 1 : 0;
        v.base = d.base;
        v.shown = d.primary;
        v.fps = frame_settings.fps;
        v.gpu_ms = frame_settings.gpu_ms;
        v.budget_ms = frame_settings.budget_ms;
        v.fixed_scale = frame_settings.fixed_scale;
        v.current_effect = drawn_alone;
        v.timeline_error = timeline_error;
        draw_hud(overlay_canvas, v);
        changed = 1;
    }
    if (notice) {
        draw_notice(overlay_canvas, e, is_late(e) ? 1 : 0);
        changed = 1;
    }
    return changed;
}

void compose_frame(double t, double dt, unsigned target, int width, int height, bool paused)
{
    if (live_timeline.segment_count == 0) return;
    picture_rect rect = picture_rectangle(width, height);
    frame_decision d = decide_frame(t, dt, paused);
    music_clock clock = music_clock_at(t);
    draw_request& p = primary_request;
    draw_request& b = incoming_request;
    // Both requests start from defaults each frame; otherwise an old incoming pointer, canvas or
    // restart flag would carry over.
    p = draw_request{};
    b = draw_request{};

    // Only the picture is scaled, the viewport keeps its full size: a 1280 x 720 rectangle at 0.5
    // is rendered at 640 x 360.
    p.picture_width = (int)std::lround(rect.width * frame_settings.fixed_scale);
    p.picture_height = (int)std::lround(rect.height * frame_settings.fixed_scale);
    p.viewport_x = rect.x;
    p.viewport_y = rect.y;
    p.viewport_width = rect.width;
    p.viewport_height = rect.height;
    p.target_framebuffer = target;
    p.target_width = width;
    p.target_height = height;
    p.snare = clock.snare;
    p.post_time = (float)t;
    p.punch = d.punch;
    p.rgb_split = d.rgb_split;
    p.glitch = d.glitch;
    p.glitch_seed = (float)t;
    p.invert = d.invert;
    p.flash = d.flash;
    std::memcpy(p.flash_colour, d.flash_colour, sizeof p.flash_colour);
    p.fade = d.fade;
    p.scanlines = d.scanlines;
    p.hat = d.hat;
    p.shake[0] = d.shake[0];
    p.shake[1] = d.shake[1];
    p.mirror = d.mirror;
    p.overlay = overlay_canvas;
    p.overlay_changed = update_overlay(d, t, clock, paused);
    p.sim_frames_due = d.sim_frames_due;

    fill_layer(&p, *d.primary, t, clock, d.energy, d.alert);
    if (d.incoming) {
        fill_layer(&b, *d.incoming, t, clock, d.energy, d.alert);
        p.incoming = &b;
        p.progress = d.progress;
        p.transition_kind = d.transition_kind;
        drawn_alone = -1;
    } else {
        int e = p.effect;
        // A scene has effect -1, and an effect that is switched off or late does not count as
        // drawn.
        drawn_alone = e >= 0 && !is_switched_off(e) && !is_late(e) ? e : -1;
    }
    post_pass(p);
}
