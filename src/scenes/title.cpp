// Title scene: particles in a flow field, gathered onto the title's pixels and burst towards the viewer.
#include "scenes/title.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the title as a particle simulation whose phase is chosen by the clock's bars: drift before
// bar 2, gathering to bar 5.3, burst to bar 7, then scatter. The first call builds the targets and
// per-particle random numbers, and restart sets the starting positions. Each call fades the
// private trail canvas, draws the particles over it and copies the result out. The burst computes
// its points directly from targets and rnd without touching parts, so the scatter resumes from the
// positions and speeds the gathering left.
struct particle {
    float x, y, vx, vy, size;
    rgba colour;
};

const float PI_F = 3.14159265358979f;
const float BURST_DENOM = 243.69193f;  // e^5.5 - 1

float targets[TITLE_PARTICLES][2];
// Four fixed draws per particle, used by title_explode: direction, distance, depth and twist of
// its burst path. They stay the same across restarts.
float rnd[TITLE_PARTICLES][4];
particle parts[TITLE_PARTICLES];
canvas* trail = nullptr;
// Starts above any scene time, so the first call to scene_title counts as running backwards and
// restarts.
float last_seconds = 1e9f;
bool built = false;
int restarts = 0;
bool empty_mask = false;

// Unseeded jitter in 0..1 from rand() taken to 15 bits (RAND_MAX differs between C runtimes).
float jitter_draw() { return (float)(rand() & 32767) / 32767.0f; }

// Collects the mask's covered pixels on a grid of every third row and column, then gives each
// particle a random one of them. Several particles may share a pixel.
void build_targets() {
    canvas* mask = canvas_create(SCENE_W, SCENE_H);
    static int cand[(SCENE_W / 3 + 1) * (SCENE_H / 3 + 1)];
    int n = 0;
    if (mask) {
        if (!empty_mask) {
            draw_title_mask(mask, 250.0f, 864.0f, 480, 250);
        }
        for (int y = 0; y < SCENE_H; y += 3)
            for (int x = 0; x < SCENE_W; x += 3)
                if (mask->px[(x + y * mask->w) * 4 + 3] > 128) cand[n++] = x + y * SCENE_W;
    }
    // One stream serves both loops: the target picks come first and rnd continues from there, so
    // changing the number of picks also changes every burst path.
    uint32_t s = 5;
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        if (n > 0) {
            int c = cand[scene_pick(mulberry32(&s), n)];
            targets[i][0] = (float)(c % SCENE_W);
            targets[i][1] = (float)(c / SCENE_W);
        } else {
            // With no covered pixel, or no mask, all particles gather at the canvas centre.
            targets[i][0] = 480;
            targets[i][1] = 270;
        }
    }
    for (int i = 0; i < TITLE_PARTICLES; i++)
        for (int k = 0; k < 4; k++) rnd[i][k] = mulberry32(&s);
    canvas_free(mask);
}

// Resets positions, sizes, speeds and colours from a fixed seed, so each restart begins with the
// same picture. The trail must exist, as it is painted over here; targets and rnd are left alone.
void restart() {
    uint32_t s = 2026;
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        particle& p = parts[i];
        p.x = 960.0f * mulberry32(&s);
        p.y = 540.0f * mulberry32(&s);
        p.size = 1.0f + 1.8f * mulberry32(&s);
        p.vx = p.vy = 0;
        p.colour = hex_colour(PASTEL_PALETTE[i % 8], 1.0f);
    }
    canvas_fill(trail, hex_colour(NIGHT_HEX, 1.0f), BLEND_NORMAL);
    restarts++;
}

// Drift, gather and scatter: every particle follows the flow, pulled to its target by e, pushed out by d.
void move_particles(float seconds, float e, float d, bool wrap, float kick) {
    float alpha = 0.3f * kick + 0.7f;
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        particle& p = parts[i];
        // Adding time to the second coordinate slides the noise field, so the flow keeps changing
        // even for a particle that stands still. The noise value then spans two full turns of
        // angle.
        float n = value_noise(0.004f * p.x, 0.004f * p.y + 0.15f * seconds);
        float angle = 4.0f * PI_F * n;
        // The 0.9 damping limits the speed: a steady push of 0.35 settles at 3.5 pixels per call.
        // The push fades out as e rises to 1, leaving the pull to the target in charge.
        p.vx = 0.9f * p.vx + 0.35f * (1.0f - e) * cosf(angle);
        p.vy = 0.9f * p.vy + 0.35f * (1.0f - e) * sinf(angle);
        if (e > 0) {
            float r1 = jitter_draw();
            float r2 = jitter_draw();
            // The pull is 6 % of the remaining distance at e = 1, so a particle 100 pixels away
            // gains 6 pixels per call. The kick adds a random shake of up to 1.1 either way.
            p.vx += (r1 - 0.5f) * 2.2f * kick + (targets[i][0] - p.x) * 0.06f * e;
            p.vy += (r2 - 0.5f) * 2.2f * kick + (targets[i][1] - p.y) * 0.06f * e;
        }
        if (d > 0) {
            float dx = p.x - 480.0f, dy = p.y - 270.0f;
            float rho = hypotf(dx, dy);
            // The added 1 keeps the division defined for a particle exactly at the centre, which
            // then gets no push.
            p.vx += dx / (rho + 1.0f) * 2.4f * d;
            p.vy += dy / (rho + 1.0f) * 2.4f * d;
            p.x += p.vx;
            p.y += p.vy;
        } else {
            p.x += p.vx;
            p.y += p.vy;
            if (wrap) {
                // Brings a particle that left one side in at the other: x = -5 becomes 955 and x =
                // 965 becomes 5.
                p.x = fmodf(p.x + 960.0f, 960.0f);
                p.y = fmodf(p.y + 540.0f, 540.0f);
            }
        }
        rgba c = p.colour;
        c.a = alpha;
        fill_rect(trail, p.x, p.y, p.size, p.size, c, BLEND_NORMAL);
    }
}

bool both(float a, float b, float limit, bool below) {
    return below ? (a < limit && b < limit) : (a > limit && b > limit);
}

// Burst: each particle flies from its target towards the viewer, drawn as a disc or a streak.
void draw_burst(float g, float kick) {
    float l = (g - 5.3f) / 1.7f;
    // The burst progress one sixtieth of a second earlier; it gives the tail end of each streak.
    float lp = l - (1.0f / 60.0f) / (1.7f * (float)SCENE_SECONDS_PER_BAR);
    if (lp < 0) lp = 0;
    float wk = 0.3f * kick + 0.7f;
    for (int i = 0; i < TITLE_PARTICLES; i++) {
        float x1, y1, s1, x0, y0, s0;
        if (!title_explode(i, l, &x1, &y1, &s1)) continue;
        if (!title_explode(i, lp, &x0, &y0, &s0)) {
            // With no earlier point the streak has zero length, and the step minimum below still
            // draws one square.
            x0 = x1;
            y0 = y1;
        }
        // Skips a particle only when both ends lie beyond the same edge, so a streak that crosses
        // into view is still drawn.
        if (both(x0, x1, -40, true) || both(y0, y1, -40, true) || both(x0, x1, 1000, false) ||
            both(y0, y1, 580, false))
            continue;
        const particle& p = parts[i];
        float E = fminf(p.size * s1, 44.0f);
        float sm = s1 - 1.0f;
        // Particles fade as they grow: at scale 11 the weight is divided by 1 + 0.1 * 100 = 11.
        float w = wk / (1.0f + 0.1f * sm * sm);
        rgba c = p.colour;
        if (E > 3.2f) {
            c.a = w;
            fill_circle(trail, x1, y1, E / 2.0f, c, BLEND_NORMAL);
            continue;
        }
        float dx = x1 - x0, dy = y1 - y0;
        float L = hypotf(dx, dy);
        if (L > 160.0f) {
            // Cuts a long streak to 160 pixels by moving its tail and keeping its head, which
            // bounds the squares drawn.
            float k = 160.0f / L;
            x0 = x1 - dx * k;
            y0 = y1 - dy * k;
            dx = x1 - x0;
            dy = y1 - y0;
            L = 160.0f;
        }
        // Spaces the squares at most 0.8 of their size apart, but no closer than 1.2 needs: size 2
        // and length 16 give 10 steps.
        int steps = (int)ceilf(L / fmaxf(0.8f * E, 1.2f));
        if (steps < 1) steps = 1;
        for (int j = 1; j <= steps; j++) {
            float t = (float)j / (float)steps;
            // Brightens from the dim tail to full weight at the head, where t is 1.
            c.a = (0.7f * t + 0.3f) * w;
            fill_rect(trail, x0 + t * dx - E / 2.0f, y0 + t * dy - E / 2.0f, E, E, c, BLEND_NORMAL);
        }
    }
}

}  // namespace

int title_explode(int i, float l, float* x, float* y, float* scale) {
    float a = clampf(l / 0.75f, 0.0f, 1.0f);
    float b = powf(a, 2.2f);
    const float* r = rnd[i];
    // Depth starts at 1, so at l = 0 the result is the target itself at scale 1. At l = 1 the last
    // term reaches 3.7 and even the largest draw gives 2.95 - 3.25 = -0.3, so every particle has
    // passed the viewer.
    float z = (2.95f * r[2] - 0.55f) * b + 1.0f - 3.7f * (expf(5.5f * l) - 1.0f) / BURST_DENOM;
    // Rejects points behind or very near the viewer, which also keeps the scale at 20 or less.
    if (z < 0.05f) return 0;
    float t1 = 2.0f * PI_F * r[0];
    float rho = (90.0f * r[1] + 20.0f) * b;
    float t2 = 0.4f * b * (0.5f + r[3]);
    float lx = targets[i][0] - 480.0f, ly = targets[i][1] - 250.0f;
    float s = 1.0f / z;
    *x = s * (cosf(t2) * lx - sinf(t2) * ly + cosf(t1) * rho) + 480.0f;
    *y = s * (sinf(t2) * lx + cosf(t2) * ly + 0.7f * sinf(t1) * rho) + 270.0f - 20.0f * (1.0f - b);
    *scale = s;
    return 1;
}

void scene_title(canvas* c, float seconds, float span, const scene_clock* clock) {
    (void)span;
    if (!built) {
        build_targets();
        if (!trail) trail = canvas_create(SCENE_W, SCENE_H);
        if (!trail) return;
        // Set only once the trail exists, so a failed allocation leaves c untouched and the next
        // call tries again.
        built = true;
    }
    if (last_seconds > seconds) restart();
    last_seconds = seconds;
    canvas_fill(trail, hex_colour(NIGHT_HEX, 0.16f), BLEND_NORMAL);

    float g = clock->bars, kick = clock->kick;
    if (g < 2.0f) {
        move_particles(seconds, 0, 0, true, kick);
    } else if (g <= 5.3f) {
        // Reaches 1 at bar 5, so the finished title holds for the last 0.3 bars before the burst.
        // Wrapping stops once e is above 0, as a jump across the canvas would spoil the gathering.
        float e = ease_in_out_cubic(fminf((g - 2.0f) / 3.0f, 1.0f));
        move_particles(seconds, e, 0, e == 0, kick);
    } else if (g < 7.0f) {
        draw_burst(g, kick);
    } else {
        // The outward push reaches full strength within a quarter of a bar, at bar 7.25.
        float d = smoothstep01(fminf((g - 7.0f) * 4.0f, 1.0f));
        move_particles(seconds, 0, d, d == 0, kick);
    }
    if (c && c->w == SCENE_W && c->h == SCENE_H) memcpy(c->px, trail->px, (size_t)SCENE_W * SCENE_H * 4);
}

int title_restart_count() { return restarts; }

void title_particle(int i, float* x, float* y) {
    *x = parts[i].x;
    *y = parts[i].y;
}

void title_target(int i, float* x, float* y) {
    *x = targets[i][0];
    *y = targets[i][1];
}

void title_force_empty_mask(int empty) {
    empty_mask = empty != 0;
    // Clearing built makes the next call rebuild the targets, and the large time makes it restart
    // the particles too.
    built = false;
    last_seconds = 1e9f;
}
