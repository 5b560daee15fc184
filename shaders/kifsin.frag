#version 330 core
#include "header.glsl"
#include "crystal.glsl"
// Crystal interior: a Menger labyrinth of 6-unit cells whose corridors the camera flies, one cell per
// bar. The first bar dives into the kifs crystal exactly where the kifs segment before it left off:
// the crystal (14 times its kifs size, on that segment's clock) tears open along the dive axis and the
// labyrinth grows out from its centre while the look turns from the crystal's into the labyrinth's.

const float BAR = SECONDS_PER_BAR;    // seconds per bar (defined by the shader assembly)
const float CELL = 6.0;
const int LEVELS = 4;
const float CRYSTAL_SCALE = 14.0;
// The kifs segment before: its clock started at 4 s, ran at 1.2 times and was cut after four bars.
const float KIFS_START = 4.0;
const float KIFS_SPEED = 1.2;
const float KIFS_CUT = 4.0 + 1.2 * 4.0 * SECONDS_PER_BAR;
const float BALL_START = 22.0;
const float BALL_END = 182.0;
const float BORE = 1.5;
const float ZOOM_END = 0.72;          // the logarithmic zoom takes this part of the dive bar
const int STEPS = 120;
const int DIVE_STEPS = 140;
const float FAR = 60.0;
const float HIT = 0.0005;             // hit below HIT * t while diving, as the crystal was traced
const float LABYRINTH_HIT = 0.001;    // afterwards: about a pixel at the picture sizes
const float CORNER = 0.95;
const int ROUTE_LIMIT = 256;
const float VIGNETTE = 0.32;

float trap;        // orbit trap of the latest evaluation
mat2 fold_turns[LEVELS];   // the tiny turn of each fold level, set once per pixel
float trap_kind;   // 0 when the latest evaluation was the crystal's, 1 the labyrinth's

float hash1(float x) {
    return fract(sin(x * 12.9898) * 43758.5453);
}

// ---- the dive ----

// The kifs clock: running on at its own speed at the cut and slowing to a stop over the first bar.
float kifs_clock(float t) {
    float s = clamp(t, -1e9, BAR);
    return KIFS_CUT + KIFS_SPEED * (t < 0.0 ? t : s - s * s / (2.0 * BAR));
}

// The axis of the dive: from the kifs camera at the cut (without its kick) towards the crystal's centre.
vec3 dive_axis() {
    return normalize(-kifs_eye(KIFS_CUT, 0.0));
}

// The labyrinth's frame: z along the dive axis, y as close to world up as that allows.
mat3 labyrinth_frame() {
    vec3 f = dive_axis();
    vec3 r = normalize(cross(f, vec3(0.0, 1.0, 0.0)));
    return mat3(r, cross(r, f), f);
}

// ---- the labyrinth ----

// Distance to the box of half size 1.
float box1(vec3 p) {
    vec3 q = abs(p) - 1.0;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}

// The tiny turns of the fold levels at time t: none on the first, 0.04 sin(0.13 t + i) from the second on.
void set_fold_turns(float t) {
    for (int i = min(F, 0); i < LEVELS; ++i) fold_turns[i] = rot(i > 0 ? 0.04 * sin(0.13 * t + float(i)) : 0.0);
}

// The Menger fold of one cell, in cell units (the cube of half size 1).
float menger(vec3 p) {
    trap = 1e9;
    float scale = 1.0;
    for (int i = min(F, 0); i < LEVELS; ++i) {
        p.xy = fold_turns[i] * p.xy;
        p = abs(p);
        if (p.x < p.y) p.xy = p.yx;
        if (p.x < p.z) p.xz = p.zx;
        if (p.y < p.z) p.yz = p.zy;
        p.xy = 3.0 * p.xy - 2.0;
        p.z = 3.0 * p.z;
        if (p.z > 1.0) p.z -= 2.0;
        scale *= 3.0;
        trap = min(trap, length(p) / scale);
    }
    return box1(p) / scale;
}

// The labyrinth at q (labyrinth coordinates): the fold repeated in cells centred on the grid points.
float labyrinth(vec3 q) {
    vec3 c = mod(q + 0.5 * CELL, CELL) - 0.5 * CELL;
    float d = menger(c / (0.5 * CELL)) * 0.5 * CELL;
    trap *= 2.0;
    return d;
}

// ---- the scene ----

// The dive state that the scene needs: progress a of the dive, the ball radius, the bore and the
// kifs crystal's form.
struct dive {
    float a, ball, bore, kifs_t, rb;
    kifs_form form;
    mat3 frame;
};

dive dive_at(float t, vec4 m) {
    dive v;
    v.a = clamp(t / BAR, 0.0, 1.0);
    v.ball = mix(BALL_START, BALL_END, smoothstep(0.6, 1.0, v.a));
    v.bore = BORE * smoothstep(0.0, 0.22, v.a);
    v.kifs_t = kifs_clock(t);
    v.rb = kifs_rubber(v.kifs_t, m);
    v.form = kifs_form_at(v.kifs_t);
    v.frame = labyrinth_frame();
    return v;
}

// The crystal in world units, carved away inside the ball and around the dive axis.
float dive_crystal(vec3 p, dive v) {
    float kt = 0.0;
    float d = kifs_scene(p / CRYSTAL_SCALE, v.form, v.rb, kt) * CRYSTAL_SCALE;
    trap = kt;
    if (v.bore > 0.0) {
        vec3 axis = v.frame[2];
        d = max(d, v.bore - length(p - axis * dot(p, axis)));
    }
    return max(d, v.ball - length(p));
}

// The whole scene at world point p: while diving the crystal and the labyrinth ball, afterwards the
// labyrinth alone. While diving, the part that cannot be the nearer one is left out: beyond the ball's
// surface the labyrinth is at least as far as the surface, inside it the carved crystal is.
float scene(vec3 p, dive v) {
    float ball = length(p) - v.ball;
    if (v.a >= 1.0) {
        trap_kind = 1.0;
        return max(labyrinth(p * v.frame), ball);
    }
    if (ball > 0.0) {
        float crystal = dive_crystal(p, v);
        trap_kind = 0.0;
        if (ball >= crystal) return crystal;
        float crystal_trap = trap;
        float lab = max(labyrinth(p * v.frame), ball);
        if (crystal < lab) trap = crystal_trap;
        else trap_kind = 1.0;
        return min(crystal, lab);
    }
    float lab = max(labyrinth(p * v.frame), ball);
    trap_kind = 1.0;
    if (-ball > lab) return lab;
    float lab_trap = trap;
    float crystal = dive_crystal(p, v);
    if (crystal < lab) trap_kind = 0.0;
    else trap = lab_trap;
    return min(crystal, lab);
}

// ---- the route ----

struct pose {
    vec3 pos, dir, up;
};

// Turns dir for corridor k (k >= 1): on odd k always, on even k when the hash says so; to one of the
// four perpendicular directions, carrying up through the turn.
void turn_for(int k, inout vec3 dir, inout vec3 up) {
    float fk = float(k);
    bool turns = mod(fk, 2.0) > 0.5 || hash1(1.618 * fk) > 0.45;
    if (!turns) return;
    int choice = int(floor(hash1(7.31 * fk) * 4.0));
    vec3 right = cross(dir, up);
    vec3 d = dir;
    if (choice == 0) { dir = up; up = -d; }
    else if (choice == 1) { dir = -up; up = d; }
    else if (choice == 2) dir = right;
    else dir = -right;
}

// Point of the corner curve around junction j from direction a into direction b, s units from j.
vec3 corner(vec3 j, vec3 a, vec3 b, float s) {
    float u = (s + CORNER) / (2.0 * CORNER);
    vec3 p0 = j - a * CORNER, p2 = j + b * CORNER;
    return (1.0 - u) * (1.0 - u) * p0 + 2.0 * u * (1.0 - u) * j + u * u * p2;
}

// The camera's pose r bars into the route (labyrinth coordinates): straight corridors of one cell per
// bar from the origin heading +z, rounded at the turns.
pose route(float r) {
    vec3 pos = vec3(0.0), dir = vec3(0.0, 0.0, 1.0), up = vec3(0.0, 1.0, 0.0);
    vec3 before = dir, up_before = up;
    int k = int(floor(max(r, 0.0)));
    for (int i = min(F, 0) + 1; i <= k && i < ROUTE_LIMIT; ++i) {
        pos += dir * CELL;
        before = dir;
        up_before = up;
        turn_for(i, dir, up);
    }
    float s = (r - float(k)) * CELL;
    pose p;
    p.pos = pos + dir * s;
    p.dir = dir;
    p.up = up;
    if (r < 0.0) return p;
    if (s < CORNER && k > 0) {
        float u = (s + CORNER) / (2.0 * CORNER);
        p.pos = corner(pos, before, dir, s);
        p.up = normalize(mix(up_before, up, u));
    } else if (s > CELL - CORNER) {
        vec3 next = dir, next_up = up;
        turn_for(k + 1, next, next_up);
        float u = (s - CELL + CORNER) / (2.0 * CORNER);
        p.pos = corner(pos + dir * CELL, dir, next, s - CELL);
        p.up = normalize(mix(up, next_up, u));
    }
    return p;
}

// The 45-degree roll that snaps in at the start of every second bar of the route, eased over 12 %.
float route_roll(float r) {
    float period = max(r, 0.0) / 2.0;
    return 0.25 * PI * (floor(period) + smoothstep(0.0, 0.12, fract(period)));
}

// ---- the camera ----

// How far before the crystal's centre the dive camera is: a logarithmic zoom from the kifs camera,
// then the cruise of one cell per bar.
float dive_distance(float a, float start) {
    float cruise = (1.0 - ZOOM_END) * CELL;
    if (a < ZOOM_END) return start * pow(cruise / start, a / ZOOM_END);
    return (1.0 - a) * CELL;
}

struct camera {
    vec3 eye, forward, up;
    float roll;
};

camera dive_camera(float t, vec4 m, dive v) {
    camera c;
    vec3 start = kifs_eye(v.kifs_t, m.y) * CRYSTAL_SCALE;
    vec3 axis = v.frame[2];
    float dist = dive_distance(v.a, length(start));
    // Leaves from the kifs camera; its offset from the dive axis shrinks with the distance.
    vec3 on_axis = -axis * length(start);
    c.eye = -axis * dist + (start - on_axis) * (dist / length(start));
    c.forward = normalize(mix(-c.eye, axis, smoothstep(0.5, 1.0, v.a)));
    c.up = normalize(mix(vec3(0.0, 1.0, 0.0), v.frame[1], v.a));
    c.roll = 0.0;
    return c;
}

camera route_camera(float t, vec4 m, dive v) {
    float r = t / BAR - 1.0;
    pose here = route(r);
    pose ahead = route(r + 0.1);
    camera c;
    c.eye = v.frame * here.pos;
    c.forward = normalize(v.frame * (ahead.pos - here.pos));
    c.up = v.frame * here.up;
    c.roll = route_roll(r) + 0.12 * sin(0.6 * t);
    return c;
}

// ---- the looks ----

vec3 fog_colour(vec3 ray) {
    return mix(INK, LILAC, 0.3 + 0.15 * ray.y);
}

// The labyrinth's shading at the hit: headlight, the warm light ahead, step-count occlusion.
vec3 labyrinth_look(vec3 p, vec3 n, vec3 ray, float t, float steps, float hit_trap, vec3 eye, vec3 warm) {
    vec3 base = pastel(0.7 * hit_trap + dot(p, vec3(0.011, 0.007, 0.015)));
    base *= base;
    vec3 head = normalize(eye + ray * 0.3 - p);
    vec3 to_warm = warm - p;
    float warm_dist = length(to_warm);
    float head_light = max(dot(n, head), 0.0);
    float warm_light = max(dot(n, to_warm / warm_dist), 0.0) / (1.0 + 0.04 * warm_dist * warm_dist);
    float occlusion = (1.0 - steps) * (1.0 - steps);
    vec3 c = base * (0.08 + 0.9 * head_light + 3.0 * warm_light * PEACH) * occlusion;
    c += PAPER * pow(max(dot(reflect(ray, n), head), 0.0), 30.0) * 0.25 * occlusion;
    return mix(c, fog_colour(ray), 1.0 - exp(-0.004 * t * t));
}

void main() {
    vec2 uv = centred_uv();
    dive v = dive_at(T, M);
    set_fold_turns(T);
    bool diving = v.a < 1.0;
    camera cam = diving ? dive_camera(T, M, v) : route_camera(T, M, v);
    float r = T / BAR - 1.0;
    vec3 ray = camera_ray_up(rot(cam.roll * v.a) * uv, cam.forward, cam.up, KIFS_FOCAL);
    vec3 warm = v.frame * route(max(r, 0.0) + 1.6).pos;

    // While diving the trace runs in kifs units so that the crystal is traced exactly as kifs traced it.
    float unit = diving ? CRYSTAL_SCALE : 1.0;
    int steps = diving ? DIVE_STEPS : STEPS;
    trace tr = trace_ray(cam.eye / unit, ray, 0.0, diving ? KIFS_FAR : FAR / unit, steps);
    tr.hit_abs = 0.0;
    float look = smoothstep(0.15, 0.85, v.a);   // from the crystal's look to the labyrinth's
    tr.hit_rel = mix(HIT, LABYRINTH_HIT, look);
    if (diving && v.a < 0.85) {
        trace_shadow(tr, normalize(KIFS_LIGHT), KIFS_SHADOW_STEPS, 8.0, 6.0);
        trace_occlusion(tr, 5, 0.03, 0.6);
    }
    float hit_trap = 0.0, hit_kind = 1.0;
    vec3 glow = vec3(0.0);
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        float d = scene(trace_point(tr) * unit, v) / unit;
        if (tr.job == TRACE_MARCH) {
            hit_trap = trap;
            hit_kind = trap_kind;
            glow += 0.004 * exp(-40.0 * d * unit) * mix(SKY, ROSE, 0.5 + 0.5 * sin(0.15 * tr.t * unit + trap));
        }
        trace_feed(tr, d);
    }
    glow *= 0.6 + 0.5 * M.y;

    vec3 c = vec3(0.0);
    vec3 p = tr.p * unit;
    float t = tr.t * unit;
    float step_share = float(tr.march_steps) / float(steps);
    if (look < 1.0) {
        vec3 background = kifs_background(uv, M);
        vec3 k = background;
        if (tr.hit) {
            vec3 base = hit_kind < 0.5 ? kifs_base(hit_trap, tr.p, v.kifs_t) : pastel(0.7 * hit_trap);
            k = kifs_surface(base, tr.n, ray, normalize(KIFS_LIGHT), tr.shadow, trace_occlusion_value(tr, 4.0), M);
            k = kifs_fog(k, background, tr.t, 6.0);
        }
        k += kifs_glow(tr.march_steps, KIFS_STEPS, M);
        c = vignette(k, uv, 0.35) * (1.0 - look);
    }
    if (look > 0.0) {
        vec3 l = fog_colour(ray);
        if (tr.hit) l = labyrinth_look(p, tr.n, ray, t, step_share, hit_trap, cam.eye, warm);
        l = tone_map(l + glow, 1.25);
        c += vignette(l, uv, VIGNETTE) * look;
    }
    o = vec4(grain(c), 1.0);
}
