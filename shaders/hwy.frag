#version 330 core
#include "header.glsl"
// Desert highway: sixteen bars down a winding road through baked dunes and buttes into a neon city with
// traffic, lamps, rooms behind the windows and wet asphalt that mirrors it all, ending at the hotel door.
// Built with BAKE it is instead the terrain bake: pass 1 writes height and rock, pass 2 adds sun shadow
// and hollows. Diagnostic defines switch parts off: NO_CITY, NO_GROUND, NO_OBJECT, NO_THIN, NO_FACADE,
// ONE_BOUNCE, and the finer NO_ROOMS, NO_SIGNS, NO_TRAILS; CAMERA_PROBE writes the camera state instead;
// PLAIN_MARCH marches the whole scene in one loop (the same picture, for checking the stretches' loops).
uniform sampler2D X;   // sign atlas: 4 x 8 words as distance values, 0.5 on the letter edges
uniform int uBake;     // bake pass 1 or 2, 0 when drawing

const float BAR_SECONDS = SECONDS_PER_BAR;  // the soundtrack's, defined by the shader assembly
const vec2 WORLD_ORIGIN = vec2(-256.0, -280.0);   // the baked terrain's rectangle (x, z)
const vec2 WORLD_SIZE = vec2(512.0, 1000.0);
const float ROAD_Y = 0.6;          // road surface height
const float ROAD_BED = 0.45;       // the terrain under and beside the road
const float LANE = 0.6;
const float ROAD_HALF = 1.5;       // four lanes and two shoulders
const float ROAD_STRAIGHT = 440.0; // the road runs straight beyond this
const vec3 SUN = vec3(-0.3224, 0.1843, -0.9285);  // normalize(-0.35, 0.2, -1): low, behind the city
const vec2 SUN_GROUND = vec2(-0.3503, -0.9366);   // its direction on the ground (x, z)
const float SUN_SLOPE = 0.1890;                   // rise of a sun ray per unit along the ground

float hash1(float x) { return fract(sin(x * 91.345) * 47453.5453); }

// The road's centre line x at z: three sines, bending smoothly into a straight beyond ROAD_STRAIGHT.
float road_curve(float z) {
    return 14.0 * sin(0.011 * z) + 6.0 * sin(0.027 * z + 1.3) + 2.0 * sin(0.061 * z + 0.4) - 9.6;
}
float road_slope(float z) {
    return 0.154 * cos(0.011 * z) + 0.162 * cos(0.027 * z + 1.3) + 0.122 * cos(0.061 * z + 0.4);
}
float road_x(float z) {
    if (z <= ROAD_STRAIGHT) return road_curve(z);
    float k = 12.0;
    return road_curve(ROAD_STRAIGHT) + road_slope(ROAD_STRAIGHT) * k * (1.0 - exp(-(z - ROAD_STRAIGHT) / k));
}

#ifdef BAKE
// ---------------------------------------------------------------- terrain bake

const float CITY_Z0 = 150.0;       // the city's flat ground, along the road
const float CITY_Z1 = 560.0;
const float SHADOW_LIFT = 0.1;     // sun rays leave this far above the ground
const float HOLLOW_WEIGHT = 0.3;

float value_noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash1(i), hash1(i + vec2(1, 0)), f.x), mix(hash1(i + vec2(0, 1)), hash1(i + vec2(1, 1)), f.x), f.y);
}

float fbm(vec2 p) {
    float s = 0.0, a = 0.5;
    for (int i = 0; i < 4; i++) {
        s += a * value_noise(p);
        p = rot(0.7) * p * 2.03;
        a *= 0.5;
    }
    return s;
}

// Crescent dunes: ridges across the wind, sharp crests, bent by a slow warp.
float dunes(vec2 p) {
    vec2 w = p + 18.0 * vec2(fbm(p / 70.0), fbm(p / 70.0 + 5.2));
    float u = dot(w, vec2(0.83, 0.56)) / 19.0;
    float crest = 1.0 - abs(sin(u * PI + 1.4 * fbm(w / 35.0)));
    float ridge = crest * crest * (3.0 - crest);
    return 2.6 * ridge * (0.35 + 0.65 * fbm(p / 120.0)) + 3.0 * fbm(p / 240.0);
}

// Buttes: flat-topped terraced mesas, one per 96-unit cell where a hash allows; rock = 1 on them.
float buttes(vec2 p, out float rock) {
    vec2 cell = floor(p / 96.0);
    vec2 c = (cell + 0.25 + 0.5 * vec2(hash1(cell), hash1(cell + 7.7))) * 96.0;
    float r = 9.0 + 12.0 * hash1(cell + 3.1);
    float e = length((p - c) * vec2(1.0, 0.75)) + 3.0 * fbm(p / 9.0);
    float keep = step(0.45, hash1(cell + 11.3)) * smoothstep(26.0, 40.0, abs(c.x - road_x(c.y)));
    float profile = 1.0 - smoothstep(r, r + 7.0, e);
    float steps = floor(profile * 4.0 + 0.5) / 4.0;
    rock = keep * smoothstep(0.05, 0.2, profile);
    return keep * (10.0 + 14.0 * hash1(cell + 5.9)) * mix(profile, steps, 0.45);
}

// Height and rock of the ground at the world point: dunes and buttes, flattened for the road and the city.
vec2 ground_shape(vec2 p) {
    float rock;
    float h = dunes(p) + buttes(p, rock);
    float dx = abs(p.x - road_x(p.y));
    float city = smoothstep(CITY_Z0 - 40.0, CITY_Z0, p.y) * (1.0 - smoothstep(CITY_Z1, CITY_Z1 + 40.0, p.y));
    float flat_width = mix(9.0, 80.0, city);
    float f = 1.0 - smoothstep(3.0, flat_width, dx);
    h = mix(h, ROAD_BED, max(f, city * (1.0 - smoothstep(80.0, 110.0, dx))));
    return vec2(h, rock * (1.0 - f));
}

float baked_height(vec2 p) {
    return texture(P, (p - WORLD_ORIGIN) / WORLD_SIZE).r;
}

// 46 steps towards the sun, each 1.14 times the last; a soft test of the ray against the ground.
float sun_shadow(vec2 p, float h) {
    float lit = 1.0, t = 0.0, dt = 0.5 * 1.14;
    for (int i = min(F, 0); i < 46; i++) {
        t += dt;
        float ray = h + SHADOW_LIFT + SUN_SLOPE * t;
        lit = min(lit, clamp((ray - baked_height(p + SUN_GROUND * t)) / (0.05 * dt + 0.12), 0.0, 1.0));
        dt *= 1.14;
    }
    return lit;
}

// How much lower the point lies than the mean of 16 samples at 2.5 and 6 units in 8 directions.
float hollow(vec2 p, float h) {
    float sum = 0.0;
    for (int i = min(F, 0); i < 16; i++) {
        float a = float(i / 2) * (PI / 4.0);
        float r = (i - (i / 2) * 2) == 0 ? 2.5 : 6.0;
        sum += baked_height(p + r * vec2(cos(a), sin(a)));
    }
    return HOLLOW_WEIGHT * (sum / 16.0 - h);
}

void main() {
    vec2 p = WORLD_ORIGIN + (gl_FragCoord.xy / R) * WORLD_SIZE;
    if (uBake == 1) {
        vec2 g = ground_shape(p);
        o = vec4(g.x, g.y, 0.0, 1.0);
    } else {
        vec4 first = texture(P, gl_FragCoord.xy / R);
        o = vec4(first.r, sun_shadow(p, first.r), hollow(p, first.r), first.g);
    }
}

#else
// ---------------------------------------------------------------- the effect

#ifdef LOWQ
// Low quality: a shorter, coarser march without the mirror bounce; plain lit windows instead of rooms.
const int MAX_ITER = 100;          // march steps and normal taps together
const float GROUND_STEP = 0.6;     // the height field's distance is only a bound: its share of a step
const float HIT_SCALE = 0.004;
const float MIN_STEP = 0.005;      // the least step, per unit of ray length
#define ONE_BOUNCE 1
#define NO_ROOMS 1
#else
const int MAX_ITER = 230;
const float GROUND_STEP = 0.48;
const float HIT_SCALE = 0.0016;
const float MIN_STEP = 0.0022;
#endif
const float FAR = 900.0;
const float FOCAL = 1.55;

// Camera keys in bars. A: height above the road, offset from the centre line, look-ahead, target height
// over camera height. B: extra target height, look turned from the road (rad), speed in road units per bar.
const int KEYS = 14;
const float KEY_BAR[14] = float[14](0.0, 1.0, 2.0, 2.7, 3.4, 5.0, 6.5, 8.0, 9.5, 11.0, 12.5, 13.7, 14.8, 16.0);
const vec4 KEY_A[14] = vec4[14](vec4(1.5, 3.4, 14.0, 0.5), vec4(2.3, 3.3, 14.0, 0.5), vec4(4.6, 2.6, 16.0, 0.5),
    vec4(8.5, 1.0, 40.0, 0.4), vec4(10.5, 0.0, 80.0, 0.3), vec4(1.4, 0.1, 26.0, 0.55), vec4(1.25, 0.1, 26.0, 0.55),
    vec4(1.4, 0.15, 26.0, 0.6), vec4(3.4, -0.6, 30.0, 0.7), vec4(11.0, -1.3, 40.0, 0.6), vec4(13.0, 1.2, 44.0, 0.55),
    vec4(7.5, 0.5, 40.0, 0.6), vec4(2.2, 0.0, 26.0, 0.45), vec4(0.62, 0.0, 10.0, 0.95));
const vec3 KEY_B[14] = vec3[14](vec3(0.0, -2.8, 13.0), vec3(0.0, -2.3, 14.0), vec3(0.0, -1.65, 16.0),
    vec3(0.0, -0.5, 26.0), vec3(0.0, 0.0, 32.0), vec3(0.0, 0.0, 42.0), vec3(0.0, 0.0, 42.0), vec3(0.0, 0.0, 42.0),
    vec3(0.0, 0.0, 42.0), vec3(0.0, 0.0, 42.0), vec3(0.0, 0.0, 42.0), vec3(26.0, 0.0, 36.0), vec3(-0.6, 0.0, 28.0),
    vec3(0.0, 0.0, 19.8));
const float ROAD_AT_END = 513.48;  // the camera's road position at bar 16, half a unit before the door

// City layout along the road.
const float CITY_START = 165.0;
const float CITY_END = 500.0;
const float CITY_TOP = 60.0;       // no block reaches higher
const float LOT = 7.0;             // building lots along z
const float ROW0 = 4.6;            // first row's distance from the centre line
const float ROW_STEP = 8.0;
const float VIADUCT_Z = 262.0;
const vec3 WHEEL_CENTRE = vec3(-52.0, 15.5, 392.0);
const float WHEEL_RADIUS = 12.5;
const float WHEEL_REACH = 16.8;    // a sphere round the wheel's centre holding rim, spokes and legs
const float AIRSHIP_REACH = 14.0;  // and one round the airship's centre holding hull and gondola
const float HOTEL_Z = 513.98;      // the door in the hotel's front wall
const float HOTEL_HEIGHT = 52.0;
const float LAMP_SPACING = 9.0;
const float SCENE_TOP = 64.0;      // nothing of the scene reaches higher
const float TERRAIN_TOP = 30.0;    // no dune or butte reaches higher, nor anything off the town's stretch
const float TOWN_Z0 = 134.0, TOWN_Z1 = 540.0;   // the stretch with the city, the landmarks and the hotel

// Colours of the dusk.
const vec3 SKY_TOP = vec3(0.075, 0.055, 0.19);
const vec3 SKY_MID = vec3(0.42, 0.24, 0.46);
const vec3 SKY_HORIZON = vec3(1.0, 0.56, 0.42);
const vec3 SUN_COLOUR = vec3(1.0, 0.72, 0.46);
const vec3 SAND = vec3(0.95, 0.60, 0.42);
const vec3 SAND_SHADE = vec3(0.26, 0.17, 0.36);
const vec3 ROCK = vec3(0.62, 0.30, 0.24);
const vec3 ASPHALT = vec3(0.035, 0.032, 0.045);
const vec3 SODIUM = vec3(1.0, 0.66, 0.36);
const vec3 ALERT_RED = vec3(1.0, 0.08, 0.1);
const vec3 WARM_ROOM = vec3(1.0, 0.78, 0.52);
const vec3 HOTEL_GLOW = vec3(1.0, 0.80, 0.55);

// Materials.
const int M_SKY = 0, M_GROUND = 1, M_ROAD = 2, M_BUILDING = 3, M_CAR = 4, M_LAMP = 5, M_STEEL = 6,
          M_WHEEL = 7, M_AIRSHIP = 8, M_HOTEL = 9;

// ---------------------------------------------------------------- camera

// Fritsch-Butland tangents at a key from the secants on either side (monotone: no overshoot between keys).
vec4 key_tangent(vec4 d0, vec4 d1, float h0, float h1) {
    float w0 = 2.0 * h1 + h0, w1 = h1 + 2.0 * h0;
    vec4 safe0 = mix(d0, vec4(1.0), equal(d0, vec4(0.0)));
    vec4 safe1 = mix(d1, vec4(1.0), equal(d1, vec4(0.0)));
    vec4 m = (w0 + w1) / (w0 / safe0 + w1 / safe1);
    return mix(m, vec4(0.0), lessThanEqual(d0 * d1, vec4(0.0)));
}

// The key segment holding the bar (clamped to the table).
int key_segment(float bar) {
    int k = 0;
    for (int i = min(F, 0); i < KEYS - 2; i++)
        if (bar >= KEY_BAR[i + 1]) k = i + 1;
    return k;
}

// Monotone cubic (Hermite) interpolation of four channels between keys k and k+1 at the bar, given the
// channel values of keys k-1..k+2 (the outer ones used only for the tangents inside the table).
vec4 hermite(float bar, int k, vec4 ym, vec4 y0, vec4 y1, vec4 y2) {
    float x0 = KEY_BAR[k], x1 = KEY_BAR[k + 1], h = x1 - x0;
    vec4 d = (y1 - y0) / h;
    vec4 m0 = k == 0 ? d : key_tangent((y0 - ym) / (x0 - KEY_BAR[max(k - 1, 0)]), d, x0 - KEY_BAR[max(k - 1, 0)], h);
    vec4 m1 = k + 2 >= KEYS ? d : key_tangent(d, (y2 - y1) / (KEY_BAR[min(k + 2, KEYS - 1)] - x1), h, KEY_BAR[min(k + 2, KEYS - 1)] - x1);
    float s = (bar - x0) / h, s2 = s * s, s3 = s2 * s;
    return (2.0 * s3 - 3.0 * s2 + 1.0) * y0 + (s3 - 2.0 * s2 + s) * h * m0 + (-2.0 * s3 + 3.0 * s2) * y1 + (s3 - s2) * h * m1;
}

// All camera channels at the bar: A as KEY_A, B = (extra target height, turn, 0, 0).
void camera_keys(float bar, out vec4 a, out vec4 b) {
    bar = clamp(bar, 0.0, 16.0);
    int k = key_segment(bar);
    int km = max(k - 1, 0), k2 = min(k + 2, KEYS - 1);
    a = hermite(bar, k, KEY_A[km], KEY_A[k], KEY_A[k + 1], KEY_A[k2]);
    b = hermite(bar, k, vec4(KEY_B[km].xy, 0.0, 0.0), vec4(KEY_B[k].xy, 0.0, 0.0), vec4(KEY_B[k + 1].xy, 0.0, 0.0),
                vec4(KEY_B[k2].xy, 0.0, 0.0));
}

// The camera's road position: the integral of the piecewise-linear speed, ROAD_AT_END at bar 16.
float road_position(float bar) {
    bar = clamp(bar, 0.0, 16.0);
    float before = 0.0, total = 0.0;
    for (int i = min(F, 0); i < KEYS - 1; i++) {
        float a = KEY_BAR[i], b = KEY_BAR[i + 1];
        float va = KEY_B[i].z, vb = KEY_B[i + 1].z;
        total += 0.5 * (va + vb) * (b - a);
        float e = clamp(bar, a, b);
        float ve = mix(va, vb, (e - a) / (b - a));
        before += 0.5 * (va + ve) * (e - a);
    }
    return ROAD_AT_END - total + before;
}

struct camera {
    vec3 eye, target;
};

camera place_camera(float bar, vec4 a, vec4 b) {
    float z = road_position(bar);
    float height = a.x;
    float turn = b.y;
    vec3 eye = vec3(road_x(z) + a.y, ROAD_Y + height, z);
    vec2 along = normalize(vec2(road_slope(min(z, ROAD_STRAIGHT)) * (z < ROAD_STRAIGHT ? 1.0 : exp(-(z - ROAD_STRAIGHT) / 12.0)), 1.0));
    vec2 look = rot(-turn) * along;
    float ahead = a.z;
    vec3 target = vec3(eye.x + look.x * ahead, ROAD_Y + height * a.w + b.x,
                       eye.z + look.y * ahead);
    // a little life in the hand-held shot
    eye += 0.04 * vec3(sin(1.3 * bar * BAR_SECONDS), sin(1.7 * bar * BAR_SECONDS + 1.0), 0.0) * smoothstep(15.2, 14.0, bar);
    camera c;
    c.eye = eye;
    c.target = target;
    return c;
}

#ifdef CAMERA_PROBE
// Probe: the camera state at bar T (x, y, z of the eye; road position), then target in the second column.
void main() {
    float bar = T / BAR_SECONDS;
    vec4 a, b;
    camera_keys(bar, a, b);
    camera c = place_camera(bar, a, b);
    float z = road_position(bar);
    if (gl_FragCoord.x < 1.0) o = vec4(c.eye, z);
    else if (gl_FragCoord.x < 2.0) o = vec4(c.target, a.x);
    else if (gl_FragCoord.x < 3.0) o = vec4(a.y, a.z, a.w, b.x);
    else o = vec4(b.y, road_x(z), 0.0, 1.0);
}
#else

// ---------------------------------------------------------------- distance functions

float box(vec3 p, vec3 b) {
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}
float round_box(vec3 p, vec3 b, float r) { return box(p, b - r) - r; }
float capsule_y(vec3 p, float h, float r) { p.y -= clamp(p.y, 0.0, h); return length(p) - r; }

// Heights: the baked ground (mirrored beyond its rectangle) and the road laid over it.
vec4 terrain(vec2 xz) {
#ifdef NO_GROUND
    return vec4(ROAD_BED, 1.0, 0.0, 0.0);
#else
    return texture(P, (xz - WORLD_ORIGIN) / WORLD_SIZE);
#endif
}

float road_blend(float dx) { return 1.0 - smoothstep(ROAD_HALF, ROAD_HALF + 0.5, dx); }

// The direction of the ray being marched (the city steps from cell wall to cell wall along it).
vec3 ray_dir = vec3(0.0, 0.0, 1.0);
// The least step a wall bound may give: above the hit distance at the current ray length, so that a
// bound is never taken for a surface.
float bound_floor = 0.02;
#ifdef LOWQ
// The low-quality march steps by how far the ray surely goes before it could reach a part, where that is
// further than the part's distance; the normal taps still read distances.
bool marching = false;               // set while the march (not a normal tap) asks
vec3 ray_inv = vec3(1.0);            // 1 / ray_dir, each part at most 1e6 in size
float ray_along = 1e4;               // 1 / |ray_dir.z|, at most 1e4
float ray_fall = 1e5;                // 1 / -ray_dir.y for a falling ray, else 1e5

// Sets ray_dir and the reciprocals above.
void set_ray(vec3 rd) {
    ray_dir = rd;
    ray_inv = 1.0 / mix(rd, vec3(1e-6), lessThan(abs(rd), vec3(1e-6)));
    ray_along = 1.0 / max(abs(rd.z), 1e-4);
    ray_fall = rd.y < 0.0 ? 1.0 / -rd.y : 1e5;
}

const float ROAD_BEND = 0.0136;      // |road_x''| stays below this: no bend of the road is sharper
float road_turn = 0.0;               // road_x' at the point asked about

// road_x' at z.
float road_turn_at(float z) {
    return z <= ROAD_STRAIGHT ? road_slope(z) : road_slope(ROAD_STRAIGHT) * exp(-(z - ROAD_STRAIGHT) / 12.0);
}

// The least length of ray over which the offset from the centre line can change by m.
float side_reach(float m) {
    float a = abs(ray_dir.x - road_turn * ray_dir.z);
    float k = ROAD_BEND * ray_dir.z * ray_dir.z;
    return m <= 0.0 ? 0.0 : 2.0 * m / (a + sqrt(a * a + 2.0 * k * m));
}

// Length of ray from q (relative to the box's centre) into the box of half size b, 1e5 if it misses.
float box_reach(vec3 q, vec3 b) {
    vec3 t0 = (-b - q) * ray_inv, t1 = (b - q) * ray_inv;
    vec3 lo = min(t0, t1), hi = max(t0, t1);
    float near = max(max(lo.x, lo.y), lo.z), far = min(min(hi.x, hi.y), hi.z);
    return near <= far && far >= 0.0 ? max(near, 0.0) : 1e5;
}
#endif

// What the last map() call hit: material and a record of the object (cell ids, local point).
int hit_material;
vec4 hit_cell;
float lamp_distance;

// A building lot: the box of row r on one side of lot k (size from hashes, taller downtown).
vec4 building_box(float k, float side, float row, float road_at_lot, out vec3 centre) {
    float zc = (k + 0.5) * LOT;
    vec2 id = vec2(k, side * 4.0 + row);
    float h1 = hash1(id), h2 = hash1(id + 17.3), h3 = hash1(id + 41.9);
    float downtown = smoothstep(250.0, 330.0, zc) * (1.0 - smoothstep(470.0, 500.0, zc));
    float height = mix(2.6, 7.0, h1) + row * mix(2.0, 6.5, h2) + downtown * (row + 1.0) * mix(2.5, 7.0, h3);
    vec3 half_size = vec3(mix(2.0, 3.3, h2), 0.5 * height, mix(2.3, 3.2, h3));
    if (row == 0.0) half_size.x = mix(1.6, 2.3, h2);
    centre = vec3(road_at_lot + side * (ROW0 + row * ROW_STEP + half_size.x), ROAD_BED + half_size.y, zc);
    float present = step(0.12, hash1(id + 3.7)) * step(CITY_START + row * 22.0, zc) * step(zc, CITY_END);
    return vec4(half_size, present);
}

// The landmarks' places across the road, set once per pixel by place_landmarks().
float hotel_x, viaduct_x, airship_x;
vec3 airship_centre;

void place_landmarks() {
    hotel_x = road_x(HOTEL_Z);
    viaduct_x = road_x(VIADUCT_Z);
    airship_x = road_x(330.0);
    airship_centre = vec3(airship_x + 26.0, 38.0 + sin(0.3 * T), 330.0 + 1.2 * T);
}

#ifdef LOWQ
const float LOT_SWAY = 1.3;          // no block sits further across than this from the road at its own z
const float ROWS_OUT = ROW0 + 3.0 * ROW_STEP + 6.6 + LOT_SWAY;  // every block lies within this of the road
#endif

// The city blocks: one box per cell, bounded by the cell's walls so no neighbour is skipped. street is the
// point's offset from the road's centre line.
float city(vec3 p, float street) {
    float k = floor(p.z / LOT);
    float zc = (k + 0.5) * LOT;
    float road_at_lot = road_x(zc);
    float rx = p.x - road_at_lot;
    float side = rx < 0.0 ? -1.0 : 1.0;
    float across = abs(rx) - ROW0;
    float row = clamp(floor(across / ROW_STEP), 0.0, 3.0);
    vec3 centre;
    vec4 b = building_box(k, side, row, road_at_lot, centre);
    float d = b.w > 0.5 ? box(p - centre, b.xyz) : 1e5;
#ifdef LOWQ
    if (marching) d = max(d, box_reach(p - centre, b.xyz));
#endif
    hit_cell = vec4(k, side, row, 0.0);
    // Along the ray, the distance to the cell's walls: only this cell's block can be nearer than that.
    float tz = (ray_dir.z > 0.0 ? (k + 1.0) * LOT - p.z : p.z - k * LOT) / max(abs(ray_dir.z), 1e-4);
    float vx = side * ray_dir.x;    // how fast the ray moves away from the road
    float tx;
    if (across < 0.0) tx = vx > 0.0 ? -across / vx : abs(rx) / max(-vx, 1e-4);
    else if (vx > 0.0) tx = row < 3.0 ? ((row + 1.0) * ROW_STEP - across) / vx : 1e5;
    else tx = (across - row * ROW_STEP) / max(-vx, 1e-4);
    // the walls bound the step only below the highest roof of the city
#ifdef LOWQ
    // in the street between the first rows, or beyond the last, no block is nearer than the ray's way across
    float out_of_rows = max(ROW0 - LOT_SWAY - abs(street), abs(street) - ROWS_OUT);
    if (marching && out_of_rows > 0.0) return max(max(side_reach(out_of_rows), bound_floor), p.y - CITY_TOP);
#endif
    return min(d, max(max(min(tz, tx), 0.0) + bound_floor, p.y - CITY_TOP));
}

// The hotel tower at the end of the road: a podium, the tower with a setback crown, the door recess.
float hotel(vec3 p) {
    vec3 q = p - vec3(hotel_x, 0.0, HOTEL_Z);
    float podium = box(q - vec3(0.0, ROAD_BED + 2.2, 9.0), vec3(11.0, 2.2, 9.0));
    float tower = box(q - vec3(0.0, ROAD_BED + 0.5 * HOTEL_HEIGHT, 13.0), vec3(6.5, 0.5 * HOTEL_HEIGHT, 6.5));
    float crown = box(q - vec3(0.0, ROAD_BED + HOTEL_HEIGHT + 2.5, 13.0), vec3(4.6, 2.5, 4.6));
    float door = box(q - vec3(0.0, ROAD_Y + 0.7, 0.0), vec3(0.85, 0.72, 0.25));
    return max(min(podium, min(tower, crown)), -door);
}

// Every part of the viaduct lies in a slab 1.45 thick each side of its axis, below its deck's top.
float viaduct_bound(vec3 p) {
    return max(abs(p.z - VIADUCT_Z) - 1.45, p.y - ROAD_Y - 4.8);
}

// Viaduct across the road: a deck on round piers.
float viaduct(vec3 p) {
    vec3 q = p - vec3(viaduct_x, 0.0, VIADUCT_Z);
    float deck = box(q - vec3(0.0, ROAD_Y + 4.4, 0.0), vec3(90.0, 0.35, 1.4));
    float d = deck;
#ifndef NO_THIN
    float px = q.x - 8.0 * floor(q.x / 8.0 + 0.5);
    float pier = abs(q.x) < 3.0 ? 1e5 : length(vec2(px, q.z)) - 0.45;
    d = min(d, max(pier, q.y - ROAD_Y - 4.4));
#endif
    return d;
}

// The big wheel: a rim torus and, without NO_THIN, twelve spokes; turned towards the road.
float wheel(vec3 p) {
    vec3 q = p - WHEEL_CENTRE;
    q.xz = rot(0.75) * q.xz;
    float rim = length(vec2(length(q.xy) - WHEEL_RADIUS, q.z)) - 0.28;
    float d = rim;
#ifndef NO_THIN
    float a = atan(q.y, q.x) + 0.12 * T;
    float sector = 2.0 * PI / 12.0;
    a = mod(a + 0.5 * sector, sector) - 0.5 * sector;
    vec2 s = length(q.xy) * vec2(cos(a), sin(a));
    float spoke = length(vec2(s.y, q.z)) - 0.07;
    d = min(d, max(spoke, length(q.xy) - WHEEL_RADIUS));
    vec2 foot = vec2(6.0, ROAD_BED - WHEEL_CENTRE.y);
    vec2 l = vec2(abs(q.x), q.y);
    float along = clamp(dot(l, foot) / dot(foot, foot), 0.0, 1.0);
    d = min(d, length(vec3(l - foot * along, q.z - 0.9 * sign(q.z))) - 0.25);
#endif
    return d;
}

// The airship: an ellipsoid drifting over the city.
float airship(vec3 p) {
    vec3 q = p - airship_centre;
    vec3 r = vec3(4.0, 4.0, 13.0);
    float k0 = length(q / r), k1 = length(q / (r * r));
    float hull = k0 * (k0 - 1.0) / k1;
    float gondola = box(q - vec3(0.0, -4.2, 0.0), vec3(1.2, 0.6, 3.0));
    return min(hull, gondola);
}

// Traffic: four lanes, cars every 8 units in each, seven kinds and a truck, one box per cell. The car of
// the point's cell (1e5 where the cell is empty), and where the point lies in the cell.
float cell_car(vec3 p, float rx, out float zloc, out float lx) {
    float lane = clamp(floor(rx / LANE), -2.0, 1.0);
    lx = rx - (lane + 0.5) * LANE;
    float dir = lane < 0.0 ? -1.0 : 1.0;
    float speed = 14.0 + 5.0 * hash1(lane + 3.0);
    float zl = p.z - dir * speed * T + 13.0 * lane;
    float cell = floor(zl / 8.0);
    zloc = zl - (cell + 0.5) * 8.0;
    vec2 id = vec2(cell, lane);
    float h = hash1(id);
    float kind = floor(hash1(id + 9.1) * 8.0);
    float zcar = p.z - zloc;
    float present = step(0.45, h) * step(zcar, CITY_END - 8.0) * step(-200.0, zcar);
    vec3 q = vec3(lx, p.y - ROAD_Y, zloc * dir);
    float d;
    if (kind > 6.5) {  // truck: cab and a long box
        d = min(round_box(q - vec3(0.0, 0.34, -0.6), vec3(0.26, 0.32, 1.25), 0.04),
                round_box(q - vec3(0.0, 0.25, 1.05), vec3(0.25, 0.23, 0.32), 0.06));
    } else {
        float len = 0.42 + 0.05 * kind, low = 0.09 + 0.012 * mod(kind, 3.0);
        d = round_box(q - vec3(0.0, 0.05 + low, 0.0), vec3(0.22, low, len), 0.05);
        float cab = round_box(q - vec3(0.0, 0.2 + 2.0 * low, -0.05 * kind + 0.1), vec3(0.19, 0.075 + 0.01 * kind, 0.22 + 0.02 * kind), 0.06);
        d = min(d, cab);
    }
    hit_cell = vec4(kind, dir, zloc, lx);
    return present > 0.5 ? d : 1e5;
}

// The cell's car, bounded by the cell's walls so that no neighbour is skipped.
float traffic(vec3 p, float rx) {
    float zloc, lx;
    float d = cell_car(p, rx, zloc, lx);
    float bound = min(4.0 - abs(zloc), 0.3 - abs(lx)) + 0.08;
    return min(d, max(bound, bound_floor));
}

// Street lamps on both shoulders: poles with an arm over the road and a glowing head.
float lamps(vec3 p) {
    float k = floor(p.z / LAMP_SPACING + 0.5);
    float zc = k * LAMP_SPACING;
    float rx = p.x - road_x(zc);
    float side = rx < 0.0 ? -1.0 : 1.0;
    vec3 q = vec3(abs(rx) - (ROAD_HALF + 0.25), p.y - ROAD_BED, p.z - zc);
    vec3 head = q - vec3(-0.55, 2.25, 0.0);
    lamp_distance = (length(head * vec3(1.0, 2.5, 1.0)) - 0.2) / 2.5;
    float d = lamp_distance;
#ifndef NO_THIN
    d = min(d, capsule_y(q, 2.3, 0.035));
    vec3 arm = q - vec3(-0.28, 2.32, 0.0);
    d = min(d, box(arm, vec3(0.28, 0.02, 0.02)));
#endif
    hit_cell = vec4(k, side, 0.0, 0.0);
    return p.z > CITY_END + 6.0 ? 1e5 : d;
}

#ifdef LOWQ
// ---------------------------------------------------------------- the low-quality march: ground, cars, lamps
const float FLAT_TOP = 0.602;        // the road and the flat ground beside it and in the town lie below this
const float FLAT_BAND = 2.5;         // beside the road the ground is flat this far out of the centre line
const float TOWN_FLAT_Z0 = 151.0, TOWN_FLAT_Z1 = 559.0, TOWN_FLAT_HALF = 79.5;  // and here this far out
const float CAR_TOP = ROAD_Y + 0.67; // every car lies below this,
const float CAR_SPAN = 1.2;          // within this of the centre line,
const float CAR_REACH = 1.85;        // within this of its cell's middle along the road and 0.26 of its lane's
const float LAMP_DEPTH = 0.21;       // every lamp lies within this of its z,
const float LAMP_TOP = ROAD_BED + 2.36, LAMP_SPAN = ROAD_HALF + 0.3;  // below this and within this of the centre line
const float FAR_AWAY = 1e5;

// Length of ray to the next plane across the road where a part of the scene begins to be looked at.
float gate_reach(float z) {
    float a = CITY_START - 30.0, b = CITY_END + 8.0, c = HOTEL_Z - 3.0;
    float g = ray_dir.z > 0.0 ? (z <= a ? a : z <= b ? b : z <= c ? c : 1e9)
                              : (z >= c ? c : z >= b ? b : z >= a ? a : -1e9);
    return abs(g - z) * ray_along;
}

// Length of ray that surely stays above the flat ground the point is over: down to its top, or out to where
// the ground could rise, whichever is nearer.
float flat_reach(vec3 p, float dx) {
    if (p.y <= FLAT_TOP) return 0.0;
    float fall = (p.y - FLAT_TOP) * ray_fall;
    float stay = dx < FLAT_BAND ? side_reach(FLAT_BAND - dx) : 0.0;
    if (p.z > TOWN_FLAT_Z0 && p.z < TOWN_FLAT_Z1 && dx < TOWN_FLAT_HALF) {
        float along = (ray_dir.z > 0.0 ? TOWN_FLAT_Z1 - p.z : p.z - TOWN_FLAT_Z0) * ray_along;
        stay = max(stay, min(side_reach(TOWN_FLAT_HALF - dx), along));
    }
    return min(min(fall, stay), gate_reach(p.z));
}

// The traffic. For a normal tap, as traffic() over the lanes. For the march: off the lanes, the length of
// ray before it could reach them; on them, the cell's car, bounded by the length of ray that surely stays
// clear of the neighbouring cells' cars.
float lane_traffic(vec3 p, float rx, float dx) {
    float zloc, lx;
    float car = cell_car(p, rx, zloc, lx);
    if (!marching)
        return p.y < ROAD_Y + 1.0 && dx < 1.4 ? min(car, max(min(4.0 - abs(zloc), 0.3 - abs(lx)) + 0.08, bound_floor))
                                             : FAR_AWAY;
    if (p.y > CAR_TOP || dx > CAR_SPAN) {
        float down = p.y > CAR_TOP ? (p.y - CAR_TOP) * ray_fall : 0.0;
        return max(max(down, side_reach(dx - CAR_SPAN)), bound_floor);
    }
    float along = (8.0 - CAR_REACH - zloc * sign(ray_dir.z)) * ray_along;
    float across = side_reach(0.5 * LANE - abs(lx) + 0.04);
    return min(car, max(min(along, across), bound_floor));
}

// Length of ray before it could come near a lamp or a car from outside the lamps' stretch beside the road.
float lamp_zone_reach(vec3 p, float dx) {
    float down = p.y > LAMP_TOP ? (p.y - LAMP_TOP) * ray_fall : 0.0;
    return max(down, side_reach(dx - LAMP_SPAN));
}

// Length of ray before it could enter the big wheel's sphere.
float wheel_reach(vec3 p) {
    vec2 span = sphere_span(p - WHEEL_CENTRE, ray_dir, WHEEL_REACH);
    return span.y < span.x ? FAR_AWAY : span.x;
}

// Length of ray before it comes within LAMP_DEPTH of a lamp's z.
float lamp_reach(float z) {
    float dz = z - LAMP_SPACING * floor(z / LAMP_SPACING + 0.5);
    if (abs(dz) <= LAMP_DEPTH) return 0.0;
    float ahead = dz * ray_dir.z < 0.0 ? abs(dz) - LAMP_DEPTH : LAMP_SPACING - abs(dz) - LAMP_DEPTH;
    return ahead * ray_along;
}
#endif

// The ground and the road laid over it: the step they allow, with the point's offset from the centre line in
// rx and dx; sets hit_material and hit_cell.
float ground(vec3 p, out float rx, out float dx) {
    vec4 g = terrain(p.xz);
    rx = p.x - road_x(p.z);
    dx = abs(rx);
    float w = road_blend(dx);
    float ground_h = mix(g.r, ROAD_Y, w);
    float d = (p.y - ground_h) * GROUND_STEP;
#ifdef LOWQ
    road_turn = road_turn_at(p.z);
    if (marching) d = max(d, flat_reach(p, dx));
#endif
    hit_material = w > 0.5 ? M_ROAD : M_GROUND;
    hit_cell = vec4(g);
    return d;
}

// Before the town and away from the lamps only the ground is looked at, whatever the step allowed: every
// other part's test below fails there (the landmarks all lie beyond the town's start, further off than any
// step below the scene's top).
bool open_desert(vec3 p, float dx) {
    return p.z <= CITY_START - 30.0 && p.y < SCENE_TOP && !(dx < ROAD_HALF + 1.2 && p.y < ROAD_Y + 3.0);
}

// Away from the street (the stretch of the lamps beside the road, which holds the traffic too) neither cars
// nor lamps are looked at.
bool in_street(vec3 p, float dx, float margin) {
    return dx < ROAD_HALF + 1.2 + margin && p.y < ROAD_Y + 3.0 + margin;
}

// The big wheel is looked at only where its sphere is nearer than the step found so far, and no step is
// longer than the ground's (its height over the ground, which lies above 0, times GROUND_STEP); the low
// march, whose ground steps are longer, looks at it within its sphere.
bool near_wheel(vec3 p, float margin) {
#ifdef LOWQ
    return length(p - WHEEL_CENTRE) < WHEEL_REACH + margin;
#else
    return length(p - WHEEL_CENTRE) - WHEEL_REACH < GROUND_STEP * max(p.y, 0.0) + margin;
#endif
}

float map_dx;   // the offset from the centre line of the last map() call's point

// Before the town every part of it fails its test (they all lie beyond the town's start, further off than
// any step below the scene's top), and so does the big wheel.
bool before_town(vec3 p) {
    return p.z <= CITY_START - 30.0 && p.y < SCENE_TOP;
}

// The whole scene; without the street's cars and lamps and the big wheel; or without the town's parts. Sets
// hit_material and hit_cell for the nearest part.
float map(vec3 p, bool street, bool town) {
    float rx, dx;
    float d = ground(p, rx, dx);
    map_dx = dx;
    vec4 cell = hit_cell;
    float e;
    lamp_distance = 1e5;
#ifndef NO_CITY
    // no block's distance (nor its cell bound) is less than the height over the highest roof
    if (town && p.z > CITY_START - 30.0 && p.z < CITY_END + 8.0 && p.y < CITY_TOP + 30.0 && p.y - CITY_TOP < d) {
        e = city(p, rx);
        if (e < d) { d = e; hit_material = M_BUILDING; cell = hit_cell; }
    }
    if (town && p.z > HOTEL_Z - 3.0) {
        e = hotel(p);
        if (e < d) { d = e; hit_material = M_HOTEL; }
    }
    if (town && viaduct_bound(p) < d) {
        e = viaduct(p);
        if (e < d) { d = e; hit_material = M_STEEL; }
    }
    if (street && town && length(p - WHEEL_CENTRE) - WHEEL_REACH < d) {
        e = wheel(p);
        if (e < d) { d = e; hit_material = M_WHEEL; }
    }
#endif
#ifndef NO_OBJECT
    if (street) {
#ifdef LOWQ
        e = lane_traffic(p, rx, dx);
        if (e < d) { d = e; hit_material = M_CAR; cell = hit_cell; }
#else
        if (p.y < ROAD_Y + 1.0 && dx < 1.4) {
            e = traffic(p, rx);
            if (e < d) { d = e; hit_material = M_CAR; cell = hit_cell; }
        }
#endif
    }
    if (town && length(p - airship_centre) - AIRSHIP_REACH < d) {
        e = airship(p);
        if (e < d) { d = e; hit_material = M_AIRSHIP; }
    }
#endif
    if (street) {
#ifdef LOWQ
        e = lamps(p);
        if (marching) e = max(e, lamp_reach(p.z));
        if (e < d) { d = e; hit_material = M_LAMP; cell = hit_cell; }
#else
        if (in_street(p, dx, 0.0)) {
            e = lamps(p);
            if (e < d) { d = e; hit_material = M_LAMP; cell = hit_cell; }
        }
#endif
    }
    hit_cell = cell;
    return d;
}

// ---------------------------------------------------------------- shading

float bar_now() { return T / BAR_SECONDS; }

vec3 lamp_colour() { return mix(SODIUM, ALERT_RED, clamp(U.w, 0.0, 1.0)); }

// The dusk gradient without sun and stars: also the colour distant things fade into.
vec3 sky_base(vec3 rd) {
    float y = max(rd.y, 0.0);
    vec3 c = mix(SKY_HORIZON, SKY_MID, smoothstep(0.0, 0.16, y));
    c = mix(c, SKY_TOP, smoothstep(0.12, 0.55, y));
    float toward_sun = max(dot(normalize(rd.xz + 1e-5), normalize(SUN.xz)), 0.0);
    return c * (0.75 + 0.35 * toward_sun * toward_sun);
}

vec3 sky(vec3 rd) {
    float y = rd.y;
    vec3 c = sky_base(rd);
    float s = max(dot(rd, SUN), 0.0);
    c += SUN_COLOUR * (smoothstep(0.9993, 0.9996, s) * 2.2 + pow(s, 60.0) * 0.3 + pow(s, 6.0) * 0.1);
    vec2 st = floor(vec2(atan(rd.x, rd.z), rd.y) * 260.0);
    c += vec3(0.8, 0.85, 1.0) * step(0.997, hash1(st)) * smoothstep(0.15, 0.45, y);
    return c;
}

// Haze towards the horizon colour, lit towards the sun.
vec3 haze(vec3 c, vec3 rd, float t) {
    float f = 1.0 - exp(-0.0000045 * t * t - 0.0009 * t);
    return mix(c, sky_base(rd), f);
}

// One word of the sign atlas: value at (u, v) in 0..1 of its cell.
float atlas(float word, vec2 uv) {
    vec2 cell = vec2(mod(word, 4.0), floor(word / 4.0));
    uv = clamp(uv, vec2(0.002), vec2(0.998));
    return texture(X, (cell + uv) / vec2(4.0, 8.0)).r;
}

// Neon lettering: bright strokes with a halo that falls off with the distance value.
vec3 neon(float v, vec3 colour) {
    float stroke = smoothstep(0.52, 0.47, v);
    float halo = exp(-max(v - 0.5, 0.0) * 14.0);
    return colour * (stroke * 2.6 + halo * 0.55) + vec3(1.0) * stroke * 0.6;
}

// The room behind a window: the ray continues into a box one cell wide and tall and 1.1 deep.
vec3 room(vec2 f, vec3 lrd, vec2 id, float bar) {
    vec3 inv = 1.0 / max(abs(lrd), vec3(1e-4));
    float tu = (lrd.x > 0.0 ? 1.0 - f.x : f.x) * inv.x;
    float tv = (lrd.y > 0.0 ? 1.0 - f.y : f.y) * inv.y;
    float tw = 1.1 * inv.z;
    float t = min(tu, min(tv, tw));
    vec3 q = vec3(f, 0.0) + lrd * vec3(1.0, 1.0, 1.0) * t;
    float h = hash1(id), lit = step(0.38, h);
    vec3 light = mix(WARM_ROOM, mix(SKY, ROSE, h), step(0.8, h));
    float tv_glow = step(0.9, hash1(id + 2.0)) * (0.6 + 0.4 * sin(9.0 * bar + 20.0 * h));
    vec3 wall = mix(vec3(0.55, 0.45, 0.42), PEACH, hash1(id + 5.0));
    vec3 c;
    if (t == tw) c = wall * (0.55 + 0.45 * smoothstep(0.0, 1.0, q.y));                // back wall
    else if (t == tv) c = lrd.y > 0.0 ? vec3(1.0) * (1.2 - length(q.xz - vec2(0.5, 0.55))) : wall * 0.35;  // ceiling, floor
    else c = wall * 0.7 * (0.5 + 0.5 * q.y);                                             // side walls
    c *= light * (lit * 1.1 + 0.03) + vec3(0.25, 0.45, 1.0) * tv_glow * lit;
    float figure = step(0.7, hash1(id + 8.0)) * smoothstep(0.14, 0.12, abs(q.x - 0.3 - 0.1 * sin(bar + h * 6.0))) * step(q.y, 0.55) * float(t == tw);
    return c * (1.0 - 0.85 * figure);
}

// Facade of a city block: concrete with floor bands, windows into rooms, a shop front with its sign.
vec3 facade(vec3 p, vec3 n, vec3 rd, vec4 cell, float bar) {
    vec3 centre;
    vec4 b = building_box(cell.x, cell.y, cell.z, road_x((cell.x + 0.5) * LOT), centre);
    vec3 lp = p - centre;
    float tint = hash1(cell.xy + cell.z * 3.0);
    vec3 concrete = mix(vec3(0.16, 0.14, 0.2), vec3(0.32, 0.25, 0.3), tint);
    if (n.y > 0.5) return concrete * 0.5;
    vec3 right = normalize(cross(-n, vec3(0.0, 1.0, 0.0)));
    vec2 fp = vec2(dot(lp, right), lp.y + b.y);          // across the face, up from the ground
    float face_w = abs(dot(b.xyz, abs(right)));
    vec3 c = concrete * (0.35 + 0.25 * max(dot(n, SUN), 0.0));
#ifndef NO_FACADE
    vec2 win = vec2(0.9, 0.82);
    vec2 wc = floor(fp / win), f = fract(fp / win);
    float in_window = step(0.14, f.x) * step(f.x, 0.86) * step(0.2, f.y) * step(f.y, 0.84) * step(0.9, fp.y) * step(abs(fp.x), face_w - 0.25);
    bool shop = cell.z == 0.0 && fp.y < 1.35 && dot(n.xz, vec2(-cell.y, 0.0)) > 0.5;
    if (shop) {
        float glass = step(0.12, fp.y) * step(fp.y, 1.15) * step(abs(fp.x), face_w - 0.3);
        vec3 shop_light = mix(WARM_ROOM, pastel(tint * 3.0), 0.4) * (0.5 + 0.5 * step(0.3, hash1(cell.xy + 1.0)));
        c = mix(c, shop_light * (0.6 + 0.4 * smoothstep(0.1, 1.1, fp.y)), glass);
    } else if (in_window > 0.5) {
        vec3 lrd = vec3(dot(rd, right) / win.x, rd.y / win.y, dot(rd, -n));
        vec2 id = wc + cell.xy * 13.1 + cell.z * 7.3;
#ifdef NO_ROOMS
        c = WARM_ROOM * step(0.38, hash1(id)) * 0.8;
#else
        c = room(vec2((f.x - 0.14) / 0.72, (f.y - 0.2) / 0.64), lrd, id, bar);
#endif
        float fres = 0.04 + 0.5 * pow(1.0 - max(dot(-rd, n), 0.0), 5.0);
        c = mix(c, sky(reflect(rd, n)), fres);
    }
#ifndef NO_SIGNS
    // shop sign over the front, facing the road
    if (cell.z == 0.0 && dot(n.xz, vec2(-cell.y, 0.0)) > 0.5) {
        vec2 s = vec2(fp.x / (2.0 * (face_w - 0.35)) + 0.5, (fp.y - 1.45) / 0.5);
        if (s.x > 0.0 && s.x < 1.0 && s.y > 0.0 && s.y < 1.0) {
            float word = 5.0 + floor(hash1(cell.xy + 4.4) * 27.0);
            if (word == 13.0) word = 20.0;
            vec3 colour = pastel(hash1(cell.xy + 6.6)) * mix(vec3(1.0), vec3(1.2, 0.5, 0.9), step(0.6, tint));
            float flicker = step(0.08, fract(sin(floor(bar * 24.0) + cell.x) * 431.7)) * 0.25 + 0.75;
            c = c * 0.3 + neon(atlas(word, s), colour) * flicker;
        }
    }
    // tall blocks carry a lit name near the top
    if (cell.z >= 2.0 && fp.y > 2.0 * b.y - 2.2 && fp.y < 2.0 * b.y - 0.6) {
        vec2 s = vec2(fp.x / (2.0 * face_w) + 0.5, (fp.y - (2.0 * b.y - 2.2)) / 1.6);
        float word = floor(hash1(cell.xy + 8.8) * 5.0);
        c += neon(atlas(word, vec2(s.x, s.y)), pastel(0.3 + hash1(cell.xy))) * 0.9;
    }
#endif
#endif
    return c;
}

// ---------------------------------------------------------------- the lobby through the doors
// The hall the next scene walks into, in its own metres and at its own places, traced in closed form:
// the hall's box, the reception desk and the two robots, lit by the chandelier.
const float LOBBY_METRES = 3.5;                       // metres per unit
const vec3 LOBBY_HALL = vec3(8.0, 7.0, 24.0);         // half width, height, depth beyond the doors
const vec3 LOBBY_DESK = vec3(0.0, 0.6, 15.5);
const vec3 LOBBY_DESK_HALF = vec3(2.6, 0.6, 0.45);
const vec3 LOBBY_CHANDELIER = vec3(0.0, 4.3, 9.0);
const vec3 LOBBY_RECEPTIONIST = vec3(0.0, 0.0, 16.6);
const vec3 LOBBY_BELLHOP = vec3(3.2, 0.0, 21.2);
const float LOBBY_LIFT_X = 5.0;
const vec3 LOBBY_WALL = vec3(0.78, 0.55, 0.50);
const vec3 LOBBY_WALNUT = vec3(0.30, 0.16, 0.11);
const vec3 LOBBY_MARBLE = vec3(0.93, 0.87, 0.80);
const vec3 LOBBY_BRASS = vec3(0.95, 0.72, 0.38);
const vec3 LOBBY_ROBOT = vec3(0.86, 0.88, 0.93);
const vec3 LOBBY_LED = vec3(0.35, 0.9, 1.0);
const vec3 LOBBY_DUSK = vec3(0.55, 0.42, 0.85);

// Entry and exit distances of a ray through an axis-aligned box; no hit when x > y.
vec2 box_span(vec3 ro, vec3 rd, vec3 centre, vec3 half_size) {
    vec3 inv = 1.0 / rd;
    vec3 t0 = (centre - half_size - ro) * inv, t1 = (centre + half_size - ro) * inv;
    vec3 lo = min(t0, t1), hi = max(t0, t1);
    return vec2(max(max(lo.x, lo.y), lo.z), min(min(hi.x, hi.y), hi.z));
}

// Distance to a sphere along the ray, 1e5 when it is missed.
float sphere_hit(vec3 ro, vec3 rd, vec3 centre, float r) {
    vec3 oc = ro - centre;
    float b = dot(oc, rd), h = b * b - dot(oc, oc) + r * r;
    return h < 0.0 || -b - sqrt(h) < 0.0 ? 1e5 : -b - sqrt(h);
}

// Marble squares and the brass compass under the chandelier.
vec3 lobby_floor(vec2 xz) {
    vec2 tile = floor(xz);
    vec3 c = mix(LOBBY_MARBLE, vec3(0.22, 0.18, 0.22), mod(tile.x + tile.y, 2.0) * 0.75);
    vec2 m = xz - LOBBY_CHANDELIER.xz;
    float r = length(m), a = atan(m.y, m.x);
    float star = step(r, 1.6 * (0.35 + 0.65 * pow(abs(cos(2.0 * a)), 8.0)));
    float ring = step(abs(r - 1.8), 0.05);
    return mix(c, LOBBY_BRASS * 0.8, max(star, ring));
}

// The dusk skyline in the tall windows of the +x wall (w: along the wall, height above the sill).
vec3 lobby_window(vec2 w) {
    vec3 c = mix(vec3(1.0, 0.6, 0.45), LOBBY_DUSK * 0.5, smoothstep(0.0, 4.5, w.y));
    float top = 1.2 + 2.5 * hash1(floor(w.x * 1.7) + 3.0);
    if (w.y < top) c = vec3(0.08, 0.06, 0.14) + WARM_ROOM * step(0.7, hash1(floor(w * vec2(9.0, 7.0)))) * 0.5;
    return c;
}

// Walls: walnut wainscot, plaster with pilasters every 4 m, windows on +x, the lift doors at the back.
vec3 lobby_wall(vec3 h, vec3 n) {
    vec3 c = h.y < 1.1 ? LOBBY_WALNUT * 1.4 : LOBBY_WALL * (0.92 + 0.08 * step(0.04, abs(h.y - 3.0)));
    if (abs(n.x) > 0.5) {
        float pilaster = step(abs(fract(h.z / 4.0 + 0.5) - 0.5) * 4.0, 0.35);
        c *= 1.0 - 0.25 * pilaster;
        bool window = n.x < 0.0 && h.y > 0.8 && h.y < 5.8 && abs(fract(h.z / 4.0) - 0.5) < 0.3;
        if (window) return lobby_window(vec2(h.z * 0.6, h.y - 0.8)) * 1.4;
    } else if (abs(h.x - LOBBY_LIFT_X) < 0.8 && h.y < 2.2) {
        float seam = step(abs(h.x - LOBBY_LIFT_X), 0.015);
        c = LOBBY_BRASS * 0.55 * (1.0 - 0.6 * seam);
    } else if (abs(h.x - LOBBY_LIFT_X) < 0.25 && abs(h.y - 2.6) < 0.17) {
        c = vec3(1.0, 0.35, 0.2) * 2.0;                 // the floor counter
    }
    return c;
}

// Coffers: a grid of beams every 2 m.
vec3 lobby_ceiling(vec2 xz) {
    vec2 g = abs(fract(xz / 2.0) - 0.5);
    return vec3(0.9, 0.8, 0.68) * (0.55 + 0.45 * step(0.05, min(g.x, g.y)));
}

// The chandelier's light on a point with its normal, and the warm room light around.
vec3 lobby_light(vec3 h, vec3 n) {
    vec3 l = LOBBY_CHANDELIER - h;
    float d2 = dot(l, l);
    return WARM_ROOM * (0.55 + 0.25 * n.y + 20.0 * max(dot(n, l * inversesqrt(d2)), 0.0) / (1.0 + 0.5 * d2));
}

// A robot of two spheres (body and head) with a glowing eye band: distance, and its colour in colour.
float lobby_robot(vec3 ro, vec3 rd, vec3 foot, inout vec3 colour) {
    float body = sphere_hit(ro, rd, foot + vec3(0.0, 1.05, 0.0), 0.3);
    float head = sphere_hit(ro, rd, foot + vec3(0.0, 1.62, 0.0), 0.2);
    float t = min(body, head);
    if (t < 1e4) {
        vec3 h = ro + rd * t;
        vec3 n = normalize(h - foot - vec3(0.0, head < body ? 1.62 : 1.05, 0.0));
        colour = LOBBY_ROBOT * lobby_light(h, n);
        if (head < body && n.z < -0.6 && abs(h.y - foot.y - 1.64) < 0.05)
            colour = mix(LOBBY_LED, ALERT_RED, clamp(U.w, 0.0, 1.0)) * 3.0;
    }
    return t;
}

// The glow of a bright point seen along the ray, when it lies nearer than t.
vec3 lobby_glow(vec3 ro, vec3 rd, vec3 point, float t) {
    vec3 to = point - ro;
    float along = max(dot(to, rd), 0.0);
    return WARM_ROOM * 2.5 * exp(-6.0 * max(dot(to, to) - along * along, 0.0)) * step(along, t);
}

// Through the open doors: q relative to the door's foot (hotel units), rd the ray.
vec3 lobby_view(vec3 q, vec3 rd) {
    vec3 ro = vec3(q.x, q.y - 0.15, max(q.z, 0.0)) * LOBBY_METRES;
    vec2 room = box_span(ro, rd, vec3(0.0, 0.5 * LOBBY_HALL.y, 0.5 * LOBBY_HALL.z), vec3(LOBBY_HALL.x, 0.5 * LOBBY_HALL.y, 0.5 * LOBBY_HALL.z));
    float t = room.y;
    vec3 h = ro + rd * t;
    vec3 c, n;
    if (abs(h.y) < 0.01 || abs(h.y - LOBBY_HALL.y) < 0.01) {
        n = vec3(0.0, h.y < 1.0 ? 1.0 : -1.0, 0.0);
        c = h.y < 1.0 ? lobby_floor(h.xz) : lobby_ceiling(h.xz);
    } else {
        n = abs(abs(h.x) - LOBBY_HALL.x) < 0.01 ? vec3(-sign(h.x), 0.0, 0.0) : vec3(0.0, 0.0, -1.0);
        c = lobby_wall(h, n);
    }
    c *= lobby_light(h, n);
    vec2 desk = box_span(ro, rd, LOBBY_DESK, LOBBY_DESK_HALF);
    if (desk.x < desk.y && desk.x > 0.0 && desk.x < t) {
        t = desk.x;
        h = ro + rd * t;
        bool top = h.y > 2.0 * LOBBY_DESK.y - 0.05;
        c = (top ? LOBBY_BRASS * 0.6 : LOBBY_WALNUT * (0.8 + 0.2 * sin(h.x * 30.0))) * lobby_light(h, top ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, -1.0));
    }
    vec3 robot_colour = c;
    if (lobby_robot(ro, rd, LOBBY_RECEPTIONIST, robot_colour) < t) c = robot_colour;
    robot_colour = c;
    if (lobby_robot(ro, rd, LOBBY_BELLHOP, robot_colour) < t) c = robot_colour;
    // the chandelier's glowing bowl, and its reflection where the polished floor is seen
    bool on_floor = t == room.y && n.y > 0.5;
    c += lobby_glow(ro, rd, LOBBY_CHANDELIER, t) + 0.3 * float(on_floor) * lobby_glow(ro, rd, LOBBY_CHANDELIER * vec3(1.0, -1.0, 1.0), 1e5);
    return c;
}

// The hotel: dark glass and stone, a lit lobby behind the door, its name over the door and on the crown,
// and the helipad mark on the roof.
vec3 hotel_surface(vec3 p, vec3 n, vec3 rd, float bar) {
    vec3 q = p - vec3(hotel_x, ROAD_BED, HOTEL_Z);
    vec3 c = vec3(0.12, 0.1, 0.16) * (0.4 + 0.6 * max(dot(n, SUN), 0.0));
    vec2 fp = vec2(q.x, q.y);
    float open = smoothstep(14.9, 15.7, bar);
    if (n.z < -0.5 && q.z < 0.5) {
        // the doors: two glass leaves that slide apart on the warm lobby
        float leaf = step(abs(q.x), 0.85) * step(q.y, 1.5) * step(0.15, q.y);
        float gap = step(abs(q.x), 0.85 * open);
        vec3 inside = lobby_view(q, rd);
        vec3 glass = mix(vec3(0.1, 0.08, 0.08), inside * 0.7, 0.6) + sky(reflect(rd, n)) * 0.12;
        c = mix(c, mix(glass, inside, gap), leaf);
        c = mix(c, vec3(0.85, 0.7, 0.45), step(abs(abs(q.x) - 0.85 * open), 0.025) * leaf);  // brass door edges
        c += HOTEL_GLOW * 0.6 * smoothstep(1.2, 0.0, abs(q.x)) * smoothstep(2.5, 1.5, q.y) * (1.0 - leaf);
    }
#ifndef NO_SIGNS
    if (n.z < -0.5) {
        vec2 s = vec2(-q.x / 10.0 + 0.5, (q.y - 2.1) / 2.5);   // read from the road: right is -x
        if (s.x > 0.0 && s.x < 1.0 && s.y > 0.0 && s.y < 1.0 && q.z < 1.0) c += neon(atlas(0.0, s), ROSE);
        // the podium's front: stone bands lit from below by the forecourt
        if (q.z < 1.0) c += HOTEL_GLOW * 0.08 * step(0.5, fract(q.y * 1.5)) * exp(-0.3 * q.y) * step(1.6, abs(q.x));
        vec2 s2 = vec2(-q.x / 9.2 + 0.5, (q.y - HOTEL_HEIGHT + 3.5) / 2.4);
        if (s2.x > 0.0 && s2.x < 1.0 && s2.y > 0.0 && s2.y < 1.0) c += neon(atlas(1.0, s2), PEACH) * 1.2;
    }
    if (n.y > 0.5 && q.y > HOTEL_HEIGHT + 4.0) {
        vec2 s = (q.xz - vec2(0.0, 13.0)) / 8.0 + 0.5;
        c += neon(atlas(13.0, vec2(0.375 + 0.25 * s.x, s.y)), BUTTER) * 0.8;
    }
#endif
    // window grid of the tower, a few rooms lit
    if (abs(n.y) < 0.5 && q.y > 5.0 && q.y < HOTEL_HEIGHT) {
        vec3 right = normalize(cross(-n, vec3(0.0, 1.0, 0.0)));
        vec2 w = vec2(dot(q, right), q.y) / vec2(1.1, 0.9);
        vec2 f = fract(w);
        float pane = step(0.12, f.x) * step(f.x, 0.88) * step(0.15, f.y) * step(f.y, 0.85);
        float lit = step(0.55, hash1(floor(w) + n.xz * 3.0));
        c = mix(c, WARM_ROOM * (0.25 + 0.9 * lit), pane * 0.9);
    }
    return c;
}

// The sun on the dunes: baked shadow, hollows darker, rock strata on the buttes.
vec3 ground_surface(vec3 p, vec3 n, vec4 g) {
    float lit = smoothstep(0.0, 1.0, g.g);
    float ripple = 0.5 + 0.5 * sin(dot(p.xz, vec2(2.3, 1.1)) + 1.5 * sin(p.z * 0.37));
    vec3 base = mix(SAND, ROCK * (0.75 + 0.25 * sin(p.y * 7.0)), clamp(g.a, 0.0, 1.0));
    float diffuse = max(dot(n, SUN), 0.0) * lit;
    vec3 c = base * SUN_COLOUR * diffuse * (1.6 + 0.12 * ripple);
    c += base * (SAND_SHADE * 1.3 + SKY_MID * 0.35) * (0.55 + 0.45 * n.y) * clamp(1.0 + 3.0 * min(g.b, 0.0), 0.35, 1.0);
    c += SKY_HORIZON * 0.12 * pow(1.0 - max(n.y, 0.0), 2.0);
    return c;
}

// Light from the nearest lamp on each side falling on the ground at p.
vec3 lamp_light(vec3 p) {
    float zc = LAMP_SPACING * floor(p.z / LAMP_SPACING + 0.5);
    float rx = p.x - road_x(zc);
    float dz = p.z - zc;
    float a = 1.0 / (1.0 + 3.0 * (dz * dz + (abs(rx) - 1.2) * (abs(rx) - 1.2)));
    return lamp_colour() * a * 0.9 * step(zc, CITY_END + 6.0);
}

// The wet road: lane markings, lamp pools, light trails, the beat pulse; returns its mirror strength in w.
vec4 road_surface(vec3 p, vec3 n, vec3 rd, float bar) {
    float rx = p.x - road_x(p.z);
    float dash = step(0.5, fract(p.z / 3.0));
    float lines = smoothstep(0.03, 0.015, abs(abs(rx) - LANE)) * dash + smoothstep(0.025, 0.01, abs(abs(rx) - 1.25))
                + smoothstep(0.03, 0.015, abs(rx));
    vec3 mark = mix(vec3(0.9), vec3(1.0, 0.8, 0.3), smoothstep(0.03, 0.015, abs(rx)));
    float puddle = smoothstep(0.35, 0.65, fract(sin(dot(floor(p.xz * vec2(1.3, 0.4)), vec2(12.9, 78.2))) * 43758.5));
    vec3 c = ASPHALT * (0.8 + 0.4 * hash1(floor(p.xz * 9.0))) + mark * lines * 0.35 * (1.0 - 0.5 * puddle);
    c += lamp_light(p) * (0.35 + 0.3 * puddle);
    c += ASPHALT * SUN_COLOUR * max(dot(n, SUN), 0.0) * 2.0;
#ifndef NO_TRAILS
    // light trails along the lanes from the drop on, tail lights one way and head lights the other
    float trail_on = smoothstep(1.9, 2.4, bar) * step(p.z, CITY_END);
    float lx = rx - (floor(rx / LANE) + 0.5) * LANE;
    float streak = smoothstep(0.03, 0.0, abs(abs(lx) - 0.16)) * smoothstep(0.3, 0.9, fract(p.z / 11.0 - 0.6 * bar * sign(rx) + hash1(floor(rx / LANE))));
    c += mix(vec3(1.0, 0.12, 0.15), vec3(0.85, 0.9, 1.0), step(rx, 0.0)) * streak * trail_on * 0.8;
    // one pulse per beat running away down the road
    float ahead = p.z - road_position(bar);
    float pulse_z = 4.0 + 70.0 * fract(M.x);
    c += pastel(0.1 * floor(M.x)) * smoothstep(1.5, 0.0, abs(ahead - pulse_z)) * (1.0 - fract(M.x)) * step(abs(rx), 1.25) * 0.8 * smoothstep(1.9, 2.4, bar);
#endif
    float fres = pow(1.0 - max(dot(-rd, n), 0.0), 5.0);
    float mirror = mix(0.18, 0.7, puddle) * (0.35 + 0.65 * fres) + 0.1;
    return vec4(c * (1.0 - mirror * 0.5), mirror);
}

// Car paint, glass, head and tail lights.
vec3 car_surface(vec3 p, vec3 n, vec3 rd, vec4 cell) {
    float kind = cell.x;
    vec3 paint = mix(pastel(kind * 0.17 + 0.05), vec3(0.08, 0.08, 0.1), step(4.5, kind) * 0.7);
    float y = p.y - ROAD_Y;
    float z = cell.z * cell.y;      // along the car, + is its front
    vec3 c = paint * (0.08 + 0.5 * max(dot(n, SUN), 0.0)) + lamp_light(p) * paint * 0.8;
    c = mix(c, sky(reflect(rd, n)) * 0.5, 0.25 + 0.5 * pow(1.0 - max(dot(-rd, n), 0.0), 3.0));
    float lights = smoothstep(0.06, 0.02, abs(abs(cell.w) - 0.14)) * smoothstep(0.07, 0.03, abs(y - 0.17));
    if (abs(n.z) > 0.6) c += lights * (z > 0.0 ? vec3(1.6, 1.5, 1.3) : vec3(2.0, 0.15, 0.2));
    if (y > 0.24 && kind < 6.5) c *= 0.35;
    return c;
}

// The city's ground: paving between the blocks and on the hotel's forecourt.
bool city_paving(vec3 p) {
#ifdef NO_CITY
    return false;
#else
    float dx = abs(p.x - road_x(p.z));
    return p.z > CITY_START - 8.0 && p.z < HOTEL_Z + 40.0 && dx < 42.0 && p.y < ROAD_BED + 0.2;
#endif
}

struct surface {
    vec3 colour;
    float mirror;
};

surface shade(vec3 p, vec3 n, vec3 rd, int material, vec4 cell, float t, float bar) {
    surface s;
    s.mirror = 0.0;
    if (material == M_ROAD) {
        vec4 r = road_surface(p, n, rd, bar);
        s.colour = r.rgb;
        s.mirror = r.w;
    } else if (material == M_GROUND && city_paving(p)) {
        vec2 tile = floor(p.xz / 1.2);
        float wet = smoothstep(0.4, 0.7, hash1(floor(p.xz / 3.1)));
        s.colour = vec3(0.06, 0.055, 0.07) * (0.8 + 0.4 * hash1(tile)) + lamp_light(p) * 0.35;
        s.mirror = 0.12 + 0.35 * wet;
    } else if (material == M_GROUND) {
        s.colour = ground_surface(p, n, cell) + lamp_light(p) * 0.3 * SAND;
    } else if (material == M_BUILDING) {
        s.colour = facade(p, n, rd, cell, bar);
    } else if (material == M_CAR) {
        s.colour = car_surface(p, n, rd, cell);
    } else if (material == M_LAMP) {
        s.colour = p.y > ROAD_BED + 2.15 && n.y < 0.0 ? lamp_colour() * 3.0 : vec3(0.1, 0.1, 0.12);
    } else if (material == M_HOTEL) {
        s.colour = hotel_surface(p, n, rd, bar);
        s.mirror = 0.15 * step(abs(n.y), 0.5) * step(ROAD_BED + 5.0, p.y);
    } else if (material == M_WHEEL) {
        float a = atan(p.y - WHEEL_CENTRE.y, p.x - WHEEL_CENTRE.x);
        s.colour = vec3(0.2, 0.18, 0.25) + pastel(a / (2.0 * PI) + 0.25 * bar) * 1.4 * step(0.5, fract(a * 6.0 / PI + bar));
    } else if (material == M_AIRSHIP) {
        vec3 q = p - airship_centre;
        s.colour = vec3(0.35, 0.3, 0.4) * (0.3 + 0.7 * max(dot(n, SUN), 0.0)) + SKY_HORIZON * 0.2 * max(-n.y, 0.0);
#ifndef NO_SIGNS
        vec2 u = vec2(q.z * sign(-q.x) / 18.0 + 0.5, (q.y + 1.6) / 3.2);
        if (u.x > 0.0 && u.x < 1.0 && u.y > 0.0 && u.y < 1.0 && abs(n.x) > 0.4) s.colour += neon(atlas(1.0, u), SKY);
#endif
    } else {  // the viaduct: concrete with a sign across it
        s.colour = vec3(0.2, 0.17, 0.22) * (0.3 + 0.7 * max(dot(n, SUN), 0.0)) + lamp_light(p) * 0.2;
#ifndef NO_SIGNS
        vec3 q = p - vec3(viaduct_x, ROAD_Y + 4.4, VIADUCT_Z);
        vec2 u = vec2(q.x * sign(n.z) / 7.0 + 0.5, (q.y + 0.33) / 0.66);
        if (abs(n.z) > 0.5 && u.x > 0.0 && u.x < 1.0) s.colour += neon(atlas(n.z < 0.0 ? 12.0 : 31.0, u), MINT);
#endif
    }
    return s;
}

// ---------------------------------------------------------------- the trace

#ifdef PLAIN_MARCH
const bool STRETCHES = false;      // the whole scene's loop alone
#else
const bool STRETCHES = true;
#endif
const int MARCH_PASSES = 4;        // a ray goes round the stretches' loops at most this often
const float STREET_MARGIN = 0.5;   // how far out of the street (and the wheel's reach) a ray leaves the whole scene's loop
const vec3 TAP0 = vec3(1.0, -1.0, -1.0), TAP1 = vec3(-1.0, -1.0, 1.0), TAP2 = vec3(-1.0, 1.0, -1.0), TAP3 = vec3(1.0, 1.0, 1.0);

vec3 tap(int i) {
    if (i == 0) return TAP0;
    if (i == 1) return TAP1;
    if (i == 2) return TAP2;
    return TAP3;
}

#ifdef LOWQ
// Low quality: blocks, the road and the ground take their normals from the block's face and from the ground
// alone, without the four taps of the whole scene.
bool plain_surface(int material) {
    return material == M_BUILDING || material == M_ROAD || material == M_GROUND;
}

vec3 plain_normal(vec3 p, int material, vec4 cell, float eps) {
    if (material == M_BUILDING) {
        vec3 centre;
        vec4 b = building_box(cell.x, cell.y, cell.z, road_x((cell.x + 0.5) * LOT), centre);
        vec3 q = p - centre, a = abs(q) - b.xyz;
        return a.x > a.y && a.x > a.z ? vec3(sign(q.x), 0.0, 0.0) : a.y > a.z ? vec3(0.0, sign(q.y), 0.0) : vec3(0.0, 0.0, sign(q.z));
    }
    marching = false;
    vec3 n = vec3(0.0);
    for (int k = min(F, 0); k < 4; k++) {
        float rx, dx;
        n += tap(k) * ground(p + tap(k) * eps, rx, dx);
    }
    return normalize(n);
}
#endif

// A rising ray at q meets nothing more: it is over the highest roof, or over the highest dune outside
// the stretch of road with the city and the hotel and does not come back to that stretch below the
// roofs.
bool above_everything(vec3 q, vec3 rd) {
    if (q.y > SCENE_TOP) return true;
    if (q.y <= TERRAIN_TOP) return false;
    float to_town = q.z < TOWN_Z0 ? (rd.z > 0.0 ? (TOWN_Z0 - q.z) / rd.z : 1e9)
                  : q.z > TOWN_Z1 ? (rd.z < 0.0 ? (q.z - TOWN_Z1) / -rd.z : 1e9) : 0.0;
    return q.y + rd.y * to_town > SCENE_TOP;
}
// Marching and the four normal taps share one count of steps; the march goes on from where it stopped
// for the mirror bounce, so both rays together take at most MAX_ITER steps. Each stretch of the scene has
// a loop of its own that looks only at the parts whose tests can pass there (drivers that run every branch
// of a loop's body pay for what is left out everywhere else), with the same steps as over the whole scene;
// the normal taps look at everything. A surface is shaded once per ray outside the loops, so the pixels
// marched together shade together.
vec3 render(vec3 ro, vec3 rd, float bar) {
    vec3 colour = vec3(0.0), through = vec3(1.0), glow = vec3(0.0);
#ifdef LOWQ
    set_ray(rd);
#else
    ray_dir = rd;
#endif
#ifdef ONE_BOUNCE
    const int BOUNCES = 0;
#else
    const int BOUNCES = 1;
#endif
    int i = min(F, 0);
    for (int bounce = 0; bounce <= BOUNCES; bounce++) {
        vec3 hp = ro, n = vec3(0.0);
        float t = 0.02, hit_t = 0.0;
        int phase = 0, material = M_SKY;
        vec4 cell = vec4(0.0);
        bool open_sky = false, plain_hit = false;
        // The stretches: the open desert (the ground alone), the street before the town (the ground, the
        // cars and the lamps), the town away from the street and the big wheel, and the whole scene (which
        // also takes the normal taps). A ray goes from one stretch to the next as often as it needs, up to
        // the last pass, which stays in the whole scene's loop.
        for (int pass = 0; pass < MARCH_PASSES; pass++) {
            for (; STRETCHES && i < MAX_ITER && phase == 0 && !open_sky; i++) {
                vec3 q = ro + rd * t;
#ifdef LOWQ
                marching = true;
                bound_floor = max(0.02, 2.0 * HIT_SCALE * t);
#endif
                float rx, dx;
                float d = ground(q, rx, dx);
                if (!open_desert(q, dx)) break;
#ifdef LOWQ
                d = min(d, max(lamp_zone_reach(q, dx), bound_floor));
#endif
                if (d < HIT_SCALE * t) {
                    hp = q;
                    hit_t = t;
                    material = hit_material;
                    cell = hit_cell;
                    phase = 1;
                    i++;
                    break;
                }
                t += max(d, MIN_STEP * t);
                open_sky = t > FAR || (rd.y > 0.0 && above_everything(q, rd));
            }
            // the street before the town: the ground, the cars and the lamps
            for (; STRETCHES && i < MAX_ITER && phase == 0 && !open_sky; i++) {
                vec3 q = ro + rd * t;
                bound_floor = max(0.02, 2.0 * HIT_SCALE * t);
#ifdef LOWQ
                marching = true;
#endif
                if (!before_town(q)) break;
                float d = map(q, true, false);
                if (pass < MARCH_PASSES - 1 && open_desert(q, map_dx) && !in_street(q, map_dx, STREET_MARGIN)) break;
                glow += lamp_colour() * exp(-lamp_distance * 9.0) * 0.045 * step(q.z, CITY_END + 6.0);
                if (d < HIT_SCALE * t) {
                    hp = q;
                    hit_t = t;
                    material = hit_material;
                    cell = hit_cell;
                    phase = 1;
                    i++;
                    break;
                }
                t += max(d, MIN_STEP * t);
                open_sky = t > FAR || (rd.y > 0.0 && above_everything(q, rd));
            }
            for (; STRETCHES && i < MAX_ITER && phase == 0 && !open_sky; i++) {
                vec3 q = ro + rd * t;
                bound_floor = max(0.02, 2.0 * HIT_SCALE * t);
#ifdef LOWQ
                marching = true;
#endif
                float d = map(q, false, true);
                if (in_street(q, map_dx, 0.0) || near_wheel(q, 0.0) || (pass < MARCH_PASSES - 1 && before_town(q))) break;
#ifdef LOWQ
                d = min(d, max(min(lamp_zone_reach(q, map_dx), wheel_reach(q)), bound_floor));
#endif
                if (d < HIT_SCALE * t) {
                    hp = q;
                    hit_t = t;
                    material = hit_material;
                    cell = hit_cell;
                    phase = 1;
                    i++;
                    break;
                }
                t += max(d, MIN_STEP * t);
                open_sky = t > FAR || (rd.y > 0.0 && above_everything(q, rd));
            }
#ifdef LOWQ
            plain_hit = phase == 1 && plain_surface(material);
#endif
            for (; i < MAX_ITER && phase < 5 && !plain_hit && !open_sky; i++) {
                float eps = max(0.0015, 0.0012 * hit_t);
                vec3 q = phase == 0 ? ro + rd * t : hp + tap(phase - 1) * eps;
                bound_floor = max(0.02, 2.0 * HIT_SCALE * t);
#ifdef LOWQ
                marching = phase == 0;
#endif
                float d = map(q, true, true);
                if (phase == 0) {
                    // well away from the street, the march goes back to the cheaper loops
                    if (STRETCHES && pass < MARCH_PASSES - 1 &&
                        ((!in_street(q, map_dx, STREET_MARGIN) && !near_wheel(q, STREET_MARGIN)) || before_town(q)))
                        break;
                    glow += lamp_colour() * exp(-lamp_distance * 9.0) * 0.045 * step(q.z, CITY_END + 6.0);
                    if (d < HIT_SCALE * t) {
                        hp = q;
                        hit_t = t;
                        material = hit_material;
                        cell = hit_cell;
                        phase = 1;
                        n = vec3(0.0);
#ifdef LOWQ
                        plain_hit = plain_surface(material);
#endif
                    } else {
                        t += max(d, MIN_STEP * t);
                        open_sky = t > FAR || (rd.y > 0.0 && above_everything(q, rd));
                    }
                } else {
                    n += tap(phase - 1) * d;
                    phase++;
                }
            }
            if (phase == 5 || plain_hit || open_sky || i >= MAX_ITER) break;
        }
#ifdef LOWQ
        if (plain_hit) {
            n = plain_normal(hp, material, cell, max(0.0015, 0.0012 * hit_t));
            phase = 5;
        }
#endif
        if (open_sky) return colour + through * (sky(rd) + glow);
        if (phase < 5) return colour + through * (haze(SAND_SHADE, rd, t) + glow);  // out of steps: close to the ground
        n = normalize(n);
        surface s = shade(hp, n, rd, material, cell, hit_t, bar);
        colour += through * (haze(s.colour, rd, hit_t) + glow);
        glow = vec3(0.0);
        if (bounce >= BOUNCES || s.mirror < 0.02) {
            // without a bounce left, wet surfaces still show the sky's glow
            if (bounce >= BOUNCES) colour += through * s.mirror * 0.6 * sky_base(reflect(rd, n));
            return colour;
        }
        // the wet surface mirrors the scene, its normal roughened a little
        vec3 rn = normalize(n + 0.02 * vec3(sin(hp.z * 7.0 + hp.x * 3.0), 0.0, cos(hp.x * 9.0 - hp.z * 2.0)));
        through *= s.mirror * exp(-0.004 * hit_t);
        ro = hp + n * 0.01;
        rd = reflect(rd, rn);
#ifdef LOWQ
        set_ray(rd);
#else
        ray_dir = rd;
#endif
    }
    return colour;
}

void main() {
    float bar = bar_now();
    vec4 a, b;
    camera_keys(bar, a, b);
    camera cam = place_camera(bar, a, b);
    vec3 forward = normalize(cam.target - cam.eye);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec2 uv = centred_uv();
    vec3 rd = normalize(uv.x * right + uv.y * up + FOCAL * forward);
    place_landmarks();
    vec3 c = render(cam.eye, rd, bar);
    c *= 1.0 + 0.25 * M.z;
    c = 1.0 - exp(-1.15 * c);
    c *= 1.0 - 0.3 * dot(uv, uv);
    o = vec4(grain(c), 1.0);
}
#endif
#endif
