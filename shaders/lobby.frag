#version 330 core
#include "header.glsl"
// Hotel lobby: ten bars through the door the highway ended at. A double-height hall with a marble floor
// and its compass, coffered ceiling, chandelier, tall windows on the dusk skyline, a lounge, world clocks
// over a console and a luggage trolley; the receptionist robot looks up and waves, a cleaning robot
// roams; two bars on the receptionist's monitor (a plasma cube beside the welcome sign on P); then the
// lift: its doors open on the bar, the camera steps in and turns, the bellhop waves, the doors close and
// the floor counter counts up. The polished floor mirrors the hall once. Units are metres. PLAIN_MARCH
// marches with the whole scene's map() alone (the same picture, for checking the bare hall's loops).

const float BAR_SECONDS = SECONDS_PER_BAR;  // the soundtrack's, defined by the shader assembly
#ifdef LOWQ
const int MARCH_STEPS = 64;        // primary ray
const int BOUNCE_STEPS = 22;       // the mirror bounce
const int OCCLUSION_TAPS = 2;
const float HIT = 0.004;
#else
const int MARCH_STEPS = 110;
const int BOUNCE_STEPS = 48;
const int OCCLUSION_TAPS = 4;
const float HIT = 0.0015;
#endif
const float FAR = 60.0;
const float FOCAL = 1.45;

// The hall: x across, y up, z from the entrance towards the lift.
const vec3 HALL = vec3(8.0, 7.0, 24.0);       // half width, height, depth
const vec3 DESK = vec3(0.0, 0.0, 15.5);
const vec3 RECEPTIONIST = vec3(0.0, 0.0, 16.6);
const vec3 LIFT = vec3(5.0, 0.0, 24.0);       // centre of the lift door in the back wall
const vec3 BELLHOP = vec3(3.2, 0.0, 21.2);
const vec3 CHANDELIER = vec3(0.0, 4.7, 9.0);
const float MONITOR_FROM = 4.0, MONITOR_TO = 6.0;   // bars of the cut to the monitor
const float DOORS_OPEN = 6.0, DOORS_CLOSE = 8.6;
// Boxes holding a group of parts: a group is looked at only where its box is nearer than what was found.
const vec3 LIFT_ZONE = vec3(5.0, 1.35, 25.05), LIFT_ZONE_HALF = vec3(1.7, 1.6, 1.7);   // car, doorway, doors
const vec3 DESK_ZONE = vec3(0.0, 0.82, 15.5), DESK_ZONE_HALF = vec3(2.75, 0.85, 0.62);  // desk, top, monitor
const vec3 LOUNGE_ZONE = vec3(-5.2, 0.55, 9.0), LOUNGE_ZONE_HALF = vec3(1.25, 0.57, 2.12);
const vec3 CHANDELIER_ZONE = vec3(0.0, 5.45, 9.0), CHANDELIER_ZONE_HALF = vec3(1.2, 1.6, 1.2);
const vec3 TROLLEY_ZONE = vec3(4.2, 0.77, 21.8), TROLLEY_ZONE_HALF = vec3(0.55, 0.8, 0.35);
const vec3 ROBOT_ZONE = vec3(0.0, 1.02, 0.0), ROBOT_ZONE_HALF = vec3(0.85, 1.04, 0.85);   // about its foot
const float BACK_Z = 14.85;        // desk, console, trolley and the two humanoids all lie beyond this
const vec3 CLEANER_HALF = vec3(0.34, 0.11, 0.34);                                         // about its middle

const vec3 MARBLE = vec3(0.93, 0.87, 0.80);
const vec3 MARBLE_VEIN = vec3(0.55, 0.42, 0.45);
const vec3 WALNUT = vec3(0.30, 0.16, 0.11);
const vec3 BRASS = vec3(0.95, 0.72, 0.38);
const vec3 WALL = vec3(0.78, 0.55, 0.50);
const vec3 WARM = vec3(1.0, 0.78, 0.52);
const vec3 DUSK = vec3(0.55, 0.42, 0.85);
const vec3 ROBOT = vec3(0.86, 0.88, 0.93);
const vec3 LED = vec3(0.35, 0.9, 1.0);
const vec3 ALERT_RED = vec3(1.0, 0.06, 0.08);

const int M_FLOOR = 1, M_WALL = 2, M_CEILING = 3, M_WOOD = 4, M_BRASS = 5, M_ROBOT = 6, M_LED = 7,
          M_GLASS = 8, M_FABRIC = 9, M_LIFT = 10, M_SCREEN = 11;

float bar_now() { return T / BAR_SECONDS; }

// ---------------------------------------------------------------- shapes

float box(vec3 p, vec3 b) {
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}
float round_box(vec3 p, vec3 b, float r) { return box(p, b - r) - r; }
float capsule(vec3 p, vec3 a, vec3 b, float r) {
    vec3 pa = p - a, ba = b - a;
    return length(pa - ba * clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0)) - r;
}
float cylinder_y(vec3 p, float r, float h) {
    vec2 d = vec2(length(p.xz) - r, abs(p.y) - h);
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0));
}

int material;

void keep(inout float d, float e, int m) {
    if (e < d) {
        d = e;
        material = m;
    }
}

// A humanoid robot standing at its origin facing -z: body, head with a visor, arms (the right one
// raised by wave 0..1 and swinging), eye LEDs. look tilts the head up.
void robot(vec3 p, float wave, float look, float bar, inout float d) {
    keep(d, capsule(p, vec3(0.0, 0.75, 0.0), vec3(0.0, 1.25, 0.0), 0.24), M_ROBOT);   // torso
    keep(d, cylinder_y(p - vec3(0.0, 0.38, 0.0), 0.16, 0.38), M_ROBOT);               // base column
    vec3 h = p - vec3(0.0, 1.62, 0.0);
    h.yz = rot(-0.35 * look) * h.yz;
    keep(d, length(h * vec3(1.0, 0.9, 1.0)) - 0.2, M_ROBOT);                           // head
    keep(d, capsule(h, vec3(-0.09, 0.02, -0.16), vec3(0.09, 0.02, -0.16), 0.045), M_LED);  // the visor's eye band
    float swing = sin(bar * 2.0 * PI * 2.0) * 0.5 * wave;
    vec3 hand = vec3(0.42 + 0.1 * wave, 1.05 + 0.85 * wave, -0.05) + vec3(swing * 0.25, 0.0, 0.0);
    keep(d, capsule(p, vec3(0.27, 1.3, 0.0), hand, 0.07), M_ROBOT);                   // right arm
    keep(d, capsule(p, vec3(-0.27, 1.3, 0.0), vec3(-0.36, 0.8, -0.08), 0.07), M_ROBOT); // left arm
    keep(d, length(p - vec3(0.0, 1.1, -0.22)) - 0.07, M_LED);                          // chest light
}

// ---------------------------------------------------------------- the hall

float doors_open(float bar) { return smoothstep(DOORS_OPEN, DOORS_OPEN + 0.5, bar) * (1.0 - smoothstep(DOORS_CLOSE, DOORS_CLOSE + 0.4, bar)); }

// The car's brass handrail along its back and side walls, car relative to the car's centre.
float lift_rail(vec3 car) {
    vec3 r = car - vec3(0.0, -0.4, 0.0);
    float back = capsule(r, vec3(-0.95, 0.0, 1.14), vec3(0.95, 0.0, 1.14), 0.025);
    vec3 side = vec3(abs(r.x), r.y, r.z);
    return min(back, capsule(side, vec3(0.99, 0.0, -0.6), vec3(0.99, 0.0, 1.1), 0.025));
}

// How far p lies outside a box along the axis it is farthest out on: never more than the distance to
// the box, the same inside it; a cheap test of whether anything in the box can be nearer than d.
float zone_gap(vec3 p, vec3 centre, vec3 half_size) {
    vec3 q = abs(p - centre) - half_size;
    return max(q.x, max(q.y, q.z));
}

// Coffers (a grid of beams under the ceiling) and pilasters along the walls, each looked at only where
// it can be nearer than d.
void hall_trim(vec3 p, inout float d) {
    if (HALL.y - 0.35 - p.y < d) {
        vec2 g = abs(mod(p.xz, 2.0) - 1.0);
        keep(d, max(HALL.y - 0.35 - p.y, min(1.0 - g.x, 1.0 - g.y) - 0.1), M_CEILING);
    }
    if (HALL.x - 0.25 - abs(p.x) < d) {
        float pz = p.z - 4.0 * floor(p.z / 4.0 + 0.5);
        keep(d, box(vec3(HALL.x - abs(p.x), p.y - 3.5, pz), vec3(0.25, 3.5, 0.35)), M_WALL);
    }
}

// The hall's floor, ceiling and walls, with the back wall where the lift is not in the way; true when
// nothing of the lift can be nearer than that (the coffers and pilasters are then all that is left).
bool hall_shell(vec3 p, inout float d, out float back) {
    keep(d, p.y, M_FLOOR);
    keep(d, HALL.y - p.y, M_CEILING);
    keep(d, HALL.x - abs(p.x), M_WALL);
    keep(d, p.z + 0.5, M_WALL);
    // back wall with the lift shaft opening and the lift car behind it: outside the lift's zone and in
    // front of the wall that is the plain wall, and nothing of the lift can be nearer than the zone
    back = HALL.z - p.z;
    float zone = zone_gap(p, LIFT_ZONE, LIFT_ZONE_HALF);
    if (zone > 0.0 && back >= 0.0) keep(d, back, M_WALL);
    return zone > 0.0 && back >= 0.0 && zone >= d;
}

float hall(vec3 p, float bar) {
    float d = 1e5, back;
    if (hall_shell(p, d, back)) {
        hall_trim(p, d);
        return d;
    }
    vec3 car = p - vec3(LIFT.x, 1.35, HALL.z + 1.3);
    float inside_car = box(car, vec3(1.05, 1.35, 1.2));
    float doorway = box(p - vec3(LIFT.x, 1.1, HALL.z), vec3(0.8, 1.1, 0.6));
    // (the wall's cut is a little larger than the car, so that the car's own panels line it inside)
    keep(d, max(back, -min(doorway, box(car, vec3(1.07, 1.37, 1.22)))), M_WALL);
    keep(d, max(max(-inside_car, box(car, vec3(1.25, 1.55, 1.4))), -doorway), M_LIFT);
    keep(d, lift_rail(car), M_BRASS);
    float open = doors_open(bar);
    vec3 door = p - vec3(LIFT.x, 1.1, HALL.z + 0.05);
    keep(d, box(vec3(abs(door.x) - 0.4 - 0.8 * open, door.y, door.z), vec3(0.4, 1.1, 0.04)), M_BRASS);
    hall_trim(p, d);
    return d;
}

// The furniture, kept into d; each group only where its zone is nearer than d, and those at the back
// of the hall only where the back is.
void furniture(vec3 p, float bar, inout float d) {
    if (BACK_Z - p.z < d) {
        if (zone_gap(p, DESK_ZONE, DESK_ZONE_HALF) < d) {
            // reception desk with a brass top and the monitor
            keep(d, round_box(p - DESK - vec3(0.0, 0.55, 0.0), vec3(2.6, 0.55, 0.45), 0.05), M_WOOD);
            keep(d, box(p - DESK - vec3(0.0, 1.12, 0.0), vec3(2.7, 0.025, 0.55)), M_BRASS);
            vec3 m = p - DESK - vec3(1.0, 1.42, 0.1);
            m.xz = rot(2.6) * m.xz;
            keep(d, box(m, vec3(0.32, 0.2, 0.02)), M_SCREEN);
        }
        // console under the world clocks on the left wall
        keep(d, box(p - vec3(-HALL.x + 0.3, 0.85, 17.0), vec3(0.3, 0.05, 1.6)), M_WOOD);
        if (zone_gap(p, TROLLEY_ZONE, TROLLEY_ZONE_HALF) < d) {
            // luggage trolley beside the bellhop: a brass frame and two cases
            vec3 t = p - BELLHOP - vec3(1.0, 0.0, 0.6);
            keep(d, max(length(vec2(abs(t.x) - 0.45, t.z)) - 0.025, t.y - 1.5), M_BRASS);
            keep(d, box(t - vec3(0.0, 0.12, 0.0), vec3(0.5, 0.02, 0.3)), M_BRASS);
            keep(d, round_box(t - vec3(0.0, 0.4, 0.0), vec3(0.35, 0.26, 0.2), 0.04), M_FABRIC);
            keep(d, round_box(t - vec3(0.05, 0.8, 0.0), vec3(0.25, 0.14, 0.16), 0.04), M_WOOD);
        }
    }
    if (zone_gap(p, LOUNGE_ZONE, LOUNGE_ZONE_HALF) < d) {
        // lounge: two sofas and a low table
        vec3 s = p - vec3(-5.2, 0.0, 9.0);
        s.z = abs(s.z) - 1.6;
        keep(d, round_box(s - vec3(0.0, 0.3, 0.0), vec3(1.2, 0.3, 0.45), 0.12), M_FABRIC);
        keep(d, round_box(s - vec3(0.0, 0.7, 0.35), vec3(1.2, 0.35, 0.12), 0.1), M_FABRIC);
        keep(d, round_box(p - vec3(-5.2, 0.22, 9.0), vec3(0.7, 0.04, 0.5), 0.02), M_BRASS);
    }
    if (zone_gap(p, CHANDELIER_ZONE, CHANDELIER_ZONE_HALF) < d) {
        // the chandelier: two brass rings and a glowing bowl
        vec3 q = p - CHANDELIER;
        keep(d, length(vec2(length(q.xz) - 1.1, q.y)) - 0.05, M_BRASS);
        keep(d, length(vec2(length(q.xz) - 0.6, q.y + 0.5)) - 0.04, M_BRASS);
        keep(d, length(q + vec3(0.0, 0.4, 0.0)) - 0.35, M_GLASS);
        keep(d, capsule(p, CHANDELIER, vec3(CHANDELIER.x, HALL.y, CHANDELIER.z), 0.02), M_BRASS);
    }
}

// Where the cleaning robot is on the floor (x, z), set once per pixel.
vec2 cleaner_path;

void place_cleaner() {
    cleaner_path = vec2(-1.5 + 2.5 * sin(0.35 * T), 10.0 + 3.5 * sin(0.23 * T + 1.0));
}

// The robots, kept into d; each humanoid only where its zone is nearer than d.
void robots(vec3 p, float bar, inout float d) {
    // the receptionist behind the desk, facing the entrance: looks up from its monitor, then waves
    if (BACK_Z - p.z < d && zone_gap(p, RECEPTIONIST + ROBOT_ZONE, ROBOT_ZONE_HALF) < d) {
        float look = smoothstep(1.0, 1.6, bar);
        float wave = smoothstep(1.8, 2.2, bar) * (1.0 - smoothstep(3.6, 4.0, bar));
        robot(p - RECEPTIONIST, wave, look, bar, d);
    }
    // the bellhop by the lift waves as the camera turns in the car
    if (BACK_Z - p.z < d && zone_gap(p, BELLHOP + ROBOT_ZONE, ROBOT_ZONE_HALF) < d) {
        vec3 b = p - BELLHOP;
        b.xz = rot(PI + 0.6) * b.xz;
        float bell_wave = smoothstep(7.4, 7.7, bar) * (1.0 - smoothstep(8.6, 8.9, bar));
        robot(b, bell_wave, 0.0, bar, d);
    }
    // the cleaning robot roaming the floor
    vec3 c = p - vec3(cleaner_path.x, 0.09, cleaner_path.y);
    if (zone_gap(c, vec3(0.0), CLEANER_HALF) < d) {
        keep(d, cylinder_y(c, 0.3, 0.08) - 0.02, M_ROBOT);
        keep(d, length(vec2(length(c.xz) - 0.3, c.y - 0.03)) - 0.018, M_LED);
    }
}

float map(vec3 p, float bar) {
    // the nearest part's material wins (the first of equals)
    float d = hall(p, bar);
    furniture(p, bar, d);
    robots(p, bar, d);
    return d;
}

// The hall alone where that is all map() would find: the lift, every furniture group and every robot
// farther off than the hall's own distance, so that none of their tests in map() passes (at the back of
// the hall: the desk's, the trolley's and the two humanoids' zones and the console itself). False elsewhere.
bool bare_hall(vec3 p, out float d) {
    d = 1e5;
    float back;
    if (!hall_shell(p, d, back)) return false;
    hall_trim(p, d);
    bool back_clear = BACK_Z - p.z >= d ||
                      (zone_gap(p, DESK_ZONE, DESK_ZONE_HALF) >= d && zone_gap(p, TROLLEY_ZONE, TROLLEY_ZONE_HALF) >= d &&
                       box(p - vec3(-HALL.x + 0.3, 0.85, 17.0), vec3(0.3, 0.05, 1.6)) >= d &&
                       zone_gap(p, RECEPTIONIST + ROBOT_ZONE, ROBOT_ZONE_HALF) >= d &&
                       zone_gap(p, BELLHOP + ROBOT_ZONE, ROBOT_ZONE_HALF) >= d);
    return back_clear && zone_gap(p, LOUNGE_ZONE, LOUNGE_ZONE_HALF) >= d &&
           zone_gap(p, CHANDELIER_ZONE, CHANDELIER_ZONE_HALF) >= d &&
           zone_gap(p - vec3(cleaner_path.x, 0.09, cleaner_path.y), vec3(0.0), CLEANER_HALF) >= d;
}

// ---------------------------------------------------------------- camera

struct camera {
    vec3 eye, target;
};

// The walk in, the lift, the turn inside it (the monitor cut has its own picture).
camera place_camera(float bar) {
    camera c;
    float walk = smoothstep(0.0, 4.0, bar);
    c.eye = mix(vec3(0.0, 1.65, 0.6), vec3(0.6, 1.65, 10.5), walk);
    c.target = mix(vec3(0.0, 1.8, 16.0), vec3(0.2, 1.5, 16.0), walk);
    if (bar >= MONITOR_TO) {
        float step_in = smoothstep(6.3, 7.4, bar);
        float turn = smoothstep(7.0, 7.9, bar);
        c.eye = mix(vec3(3.2, 1.65, 17.5), vec3(LIFT.x + 0.25, 1.6, HALL.z + 1.9), step_in);
        vec3 ahead = mix(vec3(LIFT.x, 1.4, HALL.z), vec3(LIFT.x + 0.5, 1.5, HALL.z + 4.0), step_in);
        vec3 outside = vec3(BELLHOP.x, 1.3, BELLHOP.z - 1.0);
        // turning round inside the car: the look swings from the car's back wall out to the bellhop
        vec3 away = ahead - c.eye, back = outside - c.eye;
        float a0 = atan(away.x, away.z), a1 = atan(back.x, back.z);
        float a = mix(a0, a1 + (a1 < a0 ? 2.0 * PI : 0.0), turn);
        c.target = c.eye + vec3(sin(a), mix(away.y / max(length(away.xz), 0.1), back.y / length(back.xz), turn), cos(a));
        // once the doors close, the look settles on them and the floor counter above
        c.target = mix(c.target, vec3(LIFT.x, 2.0, HALL.z), smoothstep(DOORS_CLOSE, DOORS_CLOSE + 0.8, bar));
    }
    c.eye.y += 0.03 * sin(2.0 * PI * 2.0 * bar) * (1.0 - smoothstep(6.5, 7.5, bar));   // footsteps
    return c;
}

// ---------------------------------------------------------------- shading

vec3 led_colour() { return mix(LED, ALERT_RED, clamp(U.w, 0.0, 1.0)); }

// The dusk skyline through the tall windows of the right wall.
vec3 skyline(vec2 w) {
    vec3 c = mix(vec3(1.0, 0.6, 0.45), DUSK * 0.5, smoothstep(0.0, 4.5, w.y));
    float cell = floor(w.x * 1.7);
    float top = 1.2 + 2.5 * hash1(vec2(cell, 1.0));
    if (w.y < top) {
        c = vec3(0.08, 0.06, 0.14);
        vec2 win = floor(w * vec2(9.0, 7.0));
        c += WARM * step(0.7, hash1(win)) * 0.5;
    }
    return c;
}

// Seven-segment digit n at f (0..1 in its cell): lit segments 1.0.
float seven_segment(int n, vec2 f) {
    // segments a b c d e f g as bits of a code per digit
    int code = n == 0 ? 63 : n == 1 ? 6 : n == 2 ? 91 : n == 3 ? 79 : n == 4 ? 102 : n == 5 ? 109 : n == 6 ? 125 : n == 7 ? 7 : n == 8 ? 127 : 111;
    float w = 0.12;
    float lit = 0.0;
    vec2 q = f - vec2(0.5);
    float hx = step(abs(q.x), 0.3), vx_l = step(abs(q.x + 0.32), w), vx_r = step(abs(q.x - 0.32), w);
    if ((code & 1) != 0) lit = max(lit, hx * step(abs(q.y - 0.42), w * 0.5));
    if ((code & 2) != 0) lit = max(lit, vx_r * step(0.0, q.y) * step(q.y, 0.42));
    if ((code & 4) != 0) lit = max(lit, vx_r * step(q.y, 0.0) * step(-0.42, q.y));
    if ((code & 8) != 0) lit = max(lit, hx * step(abs(q.y + 0.42), w * 0.5));
    if ((code & 16) != 0) lit = max(lit, vx_l * step(q.y, 0.0) * step(-0.42, q.y));
    if ((code & 32) != 0) lit = max(lit, vx_l * step(0.0, q.y) * step(q.y, 0.42));
    if ((code & 64) != 0) lit = max(lit, hx * step(abs(q.y), w * 0.5));
    return lit;
}

// The floor counter over the lift door (its foot at height y0), counting up once the doors have closed.
vec3 floor_counter(vec3 p, float y0, float bar) {
    vec2 f = vec2((p.x - LIFT.x) / 0.5 + 0.5, (p.y - y0) / 0.35);
    if (f.x < 0.0 || f.x > 1.0 || f.y < 0.0 || f.y > 1.0) return vec3(0.0);
    int level = int(min(floor(max(bar - 9.0, 0.0) * 24.0), 39.0));
    int digit = f.x < 0.5 ? level / 10 : level - (level / 10) * 10;
    return vec3(1.0, 0.35, 0.2) * seven_segment(digit, vec2(fract(f.x * 2.0), f.y)) * 2.0;
}

// The lift car's panels: light wood in frames, the call buttons beside the door, the counter over it.
vec3 lift_panel(vec3 p, float bar, out vec3 emit) {
    vec3 c = vec3(0.75, 0.62, 0.45);
    vec2 f = abs(fract(vec2(p.z * 1.6 + p.x * 1.6, p.y * 1.2)) - 0.5);
    c = mix(c, WALNUT * 1.5, step(0.43, max(f.x, f.y)));    // walnut frames round the panels
    emit = WARM * 0.25 + floor_counter(p, 2.27, bar) * step(p.z, HALL.z + 0.2);
    // a light panel in the car's ceiling
    vec2 l = abs(p.xz - vec2(LIFT.x, HALL.z + 1.3));
    emit += WARM * 2.0 * step(2.6, p.y) * step(l.x, 0.6) * step(l.y, 0.7);
    // a column of buttons on the left wall by the door, the one of the floor reached lit
    vec2 b = vec2(p.z - HALL.z - 0.45, p.y - 1.0);
    if (p.x < LIFT.x - 1.0 && abs(b.x) < 0.12 && b.y > 0.0 && b.y < 0.6) {
        float row = floor(b.y / 0.1);
        vec2 cell = vec2(b.x, b.y - 0.1 * row - 0.05);
        float lit = step(abs(row - min(floor(max(bar - 9.0, 0.0) * 3.0), 5.0)), 0.5);
        emit += mix(vec3(0.15), vec3(1.0, 0.55, 0.25) * 2.0, lit) * step(length(cell), 0.03);
    }
    return c;
}

vec3 marble(vec3 p) {
    vec2 tile = floor(p.xz / 1.0);
    vec3 c = mix(MARBLE, vec3(0.22, 0.18, 0.22), mod(tile.x + tile.y, 2.0) * 0.75);
    float vein = abs(sin(p.x * 2.1 + 2.5 * sin(p.z * 1.3 + p.x * 0.7)));
    c = mix(c, MARBLE_VEIN, smoothstep(0.06, 0.0, vein) * 0.5);
    // the compass medallion under the chandelier
    vec2 m = p.xz - CHANDELIER.xz;
    float r = length(m), a = atan(m.y, m.x);
    float star = smoothstep(0.02, 0.0, r - 1.6 * (0.35 + 0.65 * pow(abs(cos(2.0 * a)), 8.0)));
    float ring = smoothstep(0.04, 0.0, abs(r - 1.8));
    return mix(c, mix(BRASS * 0.8, MARBLE * 0.9, step(0.5, fract(a * 4.0 / PI))), max(star, ring) * step(r, 1.9));
}

// Light falling on a point: the chandelier, the windows' dusk, the lift's glow.
vec3 lighting(vec3 p, vec3 n) {
    vec3 l = CHANDELIER - vec3(0.0, 0.4, 0.0) - p;
    float dist = length(l);
    vec3 c = WARM * 34.0 * max(dot(n, l / dist), 0.0) / (1.0 + 0.5 * dist * dist);
    c += DUSK * 0.5 * max(n.x, 0.0) + DUSK * 0.2;
    c += WARM * 0.5 * (0.6 + 0.4 * n.y);
    // sconces along the walls
    float sz = p.z - 4.0 * floor(p.z / 4.0 + 0.5);
    c += WARM * 1.2 * exp(-0.8 * (sz * sz + (p.y - 3.2) * (p.y - 3.2))) * smoothstep(5.0, 7.9, abs(p.x));
    vec3 lift = vec3(LIFT.x, 2.4, HALL.z + 1.3) - p;
    float in_car = step(HALL.z + 0.05, p.z);
    c += WARM * (2.5 * max(doors_open(bar_now()), in_car) + 0.5 * in_car) * max(dot(n, normalize(lift)), 0.0) / (1.0 + dot(lift, lift));
    return c;
}

struct surface {
    vec3 colour;
    float mirror;
};

surface shade(vec3 p, vec3 n, vec3 rd, int m, float occlusion, float bar) {
    surface s;
    s.mirror = 0.0;
    vec3 albedo = WALL;
    vec3 emit = vec3(0.0);
    if (m == M_FLOOR) {
        albedo = marble(p);
        s.mirror = 0.18 + 0.5 * pow(1.0 - max(dot(-rd, n), 0.0), 4.0);
    } else if (m == M_WALL) {
        // walnut wainscot, plaster above with a picture rail
        albedo = p.y < 1.1 ? WALNUT * 1.4 : WALL * (0.92 + 0.08 * step(0.04, abs(p.y - 3.0)));
        if (p.x > HALL.x - 0.02 && p.y > 0.8 && p.y < 5.8 && abs(fract(p.z / 4.0) - 0.5) < 0.3)
            emit = skyline(vec2(p.z * 0.6, p.y - 0.8)) * 0.9;
        if (p.x < -HALL.x + 0.02 && p.y > 2.2 && p.y < 2.8) {           // five world clocks
            vec2 c = vec2(fract((p.z - 14.0) / 1.2) - 0.5, p.y - 2.5);
            float face = step(length(c), 0.22) * step(14.0, p.z) * step(p.z, 20.0);
            float k = floor((p.z - 14.0) / 1.2);
            float a = 0.3 * T + k * 1.3;
            vec2 hand = vec2(sin(a), cos(a));
            float line = step(abs(dot(c, vec2(hand.y, -hand.x))), 0.012) * step(0.0, dot(c, hand)) * step(length(c), 0.18);
            albedo = mix(albedo, vec3(0.95, 0.92, 0.85), face);
            albedo = mix(albedo, vec3(0.1), line * face);
        }
        if (p.z > HALL.z - 0.05) emit += floor_counter(p, 2.5, bar);
    } else if (m == M_CEILING) {
        albedo = vec3(0.9, 0.8, 0.68);
    } else if (m == M_WOOD) {
        albedo = WALNUT * (0.8 + 0.2 * sin(p.x * 30.0 + sin(p.y * 10.0)));
        s.mirror = 0.08;
    } else if (m == M_BRASS) {
        albedo = BRASS * 0.6;
        s.mirror = 0.45;
        // the lift doors: brushed, and the dark seam where their leaves meet
        if (abs(p.z - HALL.z - 0.05) < 0.05 && abs(p.x - LIFT.x) < 0.8) {
            s.mirror = 0.25;
            albedo *= 0.9 + 0.1 * sin(p.y * 140.0);
            albedo *= step(0.012, abs(p.x - LIFT.x));
        }
    } else if (m == M_ROBOT) {
        albedo = ROBOT;
        s.mirror = 0.12;
    } else if (m == M_LED) {
        emit = led_colour() * 3.0;
        albedo = vec3(0.0);
    } else if (m == M_GLASS) {
        emit = WARM * 3.5;
    } else if (m == M_FABRIC) {
        albedo = vec3(0.45, 0.22, 0.35);
    } else if (m == M_LIFT) {
        albedo = lift_panel(p, bar, emit);
        // the car's back wall is a mirror
        if (p.z > HALL.z + 2.45 && p.y > 0.9 && p.y < 2.4) s.mirror = 0.6;
    } else if (m == M_SCREEN) {
        emit = vec3(0.35, 0.55, 0.9) * 0.8;
        albedo = vec3(0.02);
    }
    s.colour = albedo * lighting(p, n) * occlusion + emit;
    return s;
}

// ---------------------------------------------------------------- the trace

const vec3 TAP0 = vec3(1.0, -1.0, -1.0), TAP1 = vec3(-1.0, -1.0, 1.0), TAP2 = vec3(-1.0, 1.0, -1.0), TAP3 = vec3(1.0, 1.0, 1.0);

vec3 tap(int i) {
    if (i == 0) return TAP0;
    if (i == 1) return TAP1;
    if (i == 2) return TAP2;
    return TAP3;
}

const int NORMAL = 1, OCCLUSION = 5, SHADED = OCCLUSION + OCCLUSION_TAPS;
const int LOOP_STEPS = MARCH_STEPS + BOUNCE_STEPS + 2 * (4 + OCCLUSION_TAPS);
const int PASSES = 3;   // a ray changes between the bare hall and the whole scene at most this often
#ifdef PLAIN_MARCH
const bool BARE_LOOPS = false;
#else
const bool BARE_LOOPS = true;
#endif

// Where tap number phase (NORMAL.. for the normal, OCCLUSION.. along it) of the hit at hp looks.
vec3 tap_point(vec3 hp, vec3 n, int phase) {
    if (phase < OCCLUSION) return hp + tap(phase - NORMAL) * 0.002;
    return hp + n * 0.08 * float(phase - OCCLUSION + 1);
}

// Takes the distance d at the tap: the normal's four, then the occlusion's; true once all are in.
bool feed_tap(inout int phase, inout vec3 n, inout float occlusion_sum, float d) {
    if (phase < OCCLUSION) {
        n += tap(phase - NORMAL) * d;
        phase++;
        if (phase == OCCLUSION) n = normalize(n);
        return false;
    }
    float h = 0.08 * float(phase - OCCLUSION + 1);
    occlusion_sum += (h - d) / h;
    phase++;
    return phase == SHADED;
}

// Marching, the normal taps and the occlusion taps share one map() in one loop; the loop goes on from
// where it stopped for the mirror bounce. Where only the hall can be near (bare_hall), the march and the
// taps read the hall alone, with the same results, in loops of their own. A surface is shaded once per
// ray outside the loops, so the pixels marched together shade together.
vec3 render(vec3 ro, vec3 rd, float bar) {
    vec3 colour = vec3(0.0), through = vec3(1.0);
    int i = min(F, 0);
    for (int bounce = 0; bounce < 2; bounce++) {
        vec3 hp = ro, n = vec3(0.0);
        float t = 0.01, occlusion_sum = 0.0;
        int phase = 0, hit = 0, steps = 0;
        bool lost = false;
        for (int pass = 0; pass < PASSES; pass++) {
            for (; BARE_LOOPS && i < LOOP_STEPS && phase == 0 && !lost; i++) {
                vec3 q = ro + rd * t;
                float d;
                if (!bare_hall(q, d)) break;
                steps++;
                if (d < HIT * t) {
                    hp = q;
                    hit = material;
                    phase = NORMAL;
                    n = vec3(0.0);
                    occlusion_sum = 0.0;
                    i++;
                    break;
                }
                t += d * 0.9;
                lost = t > FAR || steps >= (bounce == 0 ? MARCH_STEPS : BOUNCE_STEPS);
            }
            for (; BARE_LOOPS && i < LOOP_STEPS && phase > 0 && phase < SHADED; i++) {
                float d;
                if (!bare_hall(tap_point(hp, n, phase), d)) break;
                if (feed_tap(phase, n, occlusion_sum, d)) {
                    i++;
                    break;
                }
            }
            for (; i < LOOP_STEPS && phase < SHADED && !lost; i++) {
                float d = map(phase == 0 ? ro + rd * t : tap_point(hp, n, phase), bar);
                if (phase == 0) {
                    steps++;
                    if (d < HIT * t) {
                        hp = ro + rd * t;
                        hit = material;
                        phase = NORMAL;
                        n = vec3(0.0);
                        occlusion_sum = 0.0;
                        // the taps go back to the bare hall's loop where they can
                        if (BARE_LOOPS && pass < PASSES - 1) {
                            i++;
                            break;
                        }
                    } else {
                        t += d * 0.9;
                        lost = t > FAR || steps >= (bounce == 0 ? MARCH_STEPS : BOUNCE_STEPS);
                    }
                } else if (feed_tap(phase, n, occlusion_sum, d)) {
                    i++;
                    break;
                }
            }
            if (phase == SHADED || lost || i >= LOOP_STEPS) break;
        }
        if (lost) return colour + through * vec3(0.18, 0.12, 0.1);   // lost in the dark
        if (phase < SHADED) return colour;                           // out of loop steps
        float occlusion = clamp(1.0 - 0.9 * occlusion_sum / float(OCCLUSION_TAPS), 0.2, 1.0);
        surface s = shade(hp, n, rd, hit, occlusion, bar);
        colour += through * s.colour;
        if (bounce > 0 || s.mirror < 0.02) return colour;
        through *= s.mirror;
        ro = hp + n * 0.01;
        rd = reflect(rd, n);
    }
    return colour;
}

// ---------------------------------------------------------------- the monitor

// The plasma cube: a turning cube traced analytically, each face a moving plasma.
vec3 plasma_cube(vec2 uv, float t) {
    vec3 ro = vec3(0.0, 0.0, 3.2), rd = normalize(vec3(uv, -1.8));
    mat2 a = rot(0.7 * t), b = rot(0.45 * t + 0.4);
    ro.xz = a * ro.xz; rd.xz = a * rd.xz;
    ro.yz = b * ro.yz; rd.yz = b * rd.yz;
    vec3 inv = 1.0 / rd;
    vec3 t0 = (-vec3(0.7) - ro) * inv, t1 = (vec3(0.7) - ro) * inv;
    vec3 tmin = min(t0, t1), tmax = max(t0, t1);
    float enter = max(tmin.x, max(tmin.y, tmin.z)), leave = min(tmax.x, min(tmax.y, tmax.z));
    if (enter > leave || leave < 0.0) return vec3(0.0);
    vec3 p = ro + rd * enter;
    vec3 n = step(vec3(enter - 1e-4), tmin) * sign(p);
    vec2 f = abs(n.x) > 0.5 ? p.yz : (abs(n.y) > 0.5 ? p.xz : p.xy);
    float v = sin(f.x * 6.0 + t * 2.0) + sin(f.y * 5.0 - t * 1.7) + sin(length(f) * 8.0 - t * 3.0);
    vec3 c = pastel(v * 0.15 + 0.1 * t + dot(n, vec3(0.1, 0.2, 0.3)));
    return c * (0.55 + 0.45 * abs(dot(n, normalize(vec3(0.4, 0.7, 0.6)))));
}

// Two bars on the receptionist's screen: the cube beside the welcome sign, scan lines and a bezel.
vec3 monitor(vec2 uv, float bar) {
    vec2 s = uv * vec2(1.0, 1.0) * 1.06;
    vec3 c = mix(vec3(0.05, 0.04, 0.12), vec3(0.12, 0.08, 0.25), s.y + 0.5);
    c += plasma_cube((s - vec2(-0.45, 0.0)) * 1.6, T) * step(abs(s.x + 0.45), 0.4);
    vec2 sign_uv = vec2((s.x - 0.02) / 0.8, (s.y + 0.3) / 0.6);
    if (sign_uv.x > 0.0 && sign_uv.x < 1.0 && sign_uv.y > 0.0 && sign_uv.y < 1.0) {
        float ink = texture(P, sign_uv).r;
        c = mix(c, mix(PEACH, ROSE, sign_uv.y), ink);
    }
    c *= 0.85 + 0.15 * sin(gl_FragCoord.y * 2.2);
    float bezel = step(0.47, abs(s.y)) + step(0.86, abs(s.x));
    c = mix(c, vec3(0.03), clamp(bezel, 0.0, 1.0));
    float wake = smoothstep(MONITOR_FROM, MONITOR_FROM + 0.15, bar);
    return c * wake * (1.0 + 0.3 * M.z);
}

void main() {
    float bar = bar_now();
    vec2 uv = centred_uv();
    vec3 c;
    if (bar >= MONITOR_FROM && bar < MONITOR_TO) {
        c = monitor(uv, bar);
    } else {
        camera cam = place_camera(bar);
        vec3 forward = normalize(cam.target - cam.eye);
        vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
        vec3 up = cross(right, forward);
        vec3 rd = normalize(uv.x * right + uv.y * up + FOCAL * forward);
        place_cleaner();
        c = render(cam.eye, rd, bar);
        c = 1.0 - exp(-1.2 * c);
    }
    c *= 1.0 - 0.3 * dot(uv, uv);
    o = vec4(grain(c), 1.0);
}
