#version 330 core
#include "header.glsl"
// God rays: light behind a wall falls through a round window crossed by two counter-rotating bar
// lattices into fog, with a tumbling cube casting its shadow. Visibility is analytic: each fog sample is
// projected along the light onto the wall plane and tested against the opening and the cube.

const float WINDOW = 3.0;
const float BAR_FREQUENCY = 0.85;      // bars per unit
const float BAR_SHARE = 0.2;           // part of each period that a bar covers
const float RING = 1.7;
const float HUB = 0.5;
const float CUBE = 0.5;
const float FLOOR_Y = -2.6;
const int SAMPLES = 48;
const float PHASE_G = 0.35;
const float FAR = 14.0;
const float VIGNETTE = 0.3;

// Direction the light travels (from behind the wall towards the viewer).
vec3 light_dir() {
    return normalize(vec3(-0.32 + 0.3 * sin(0.8 * T), -0.38 + 0.14 * sin(1.1 * T + 1.0), -1.0));
}

vec3 light_colour() {
    return mix(PEACH, BUTTER, 0.4) * 6.0 * (1.0 + 0.5 * M.y);
}

// The lattices' turn: a slow drift plus a snap of pi/16 on every beat.
float lattice_angle() {
    float kb = floor(M.x) + smoothstep(0.0, 0.2, fract(M.x));
    return 0.3 * T + 0.1963 * kb;
}

// 1 where a bar of the lattice at angle a covers q.
float bar(vec2 q, float a) {
    float x = (rot(a) * q).x * BAR_FREQUENCY;
    return step(abs(fract(x) - 0.5), 0.5 * BAR_SHARE);
}

// 1 where the light passes the wall at q: inside the window and clear of bars, ring and hub.
float opening(vec2 q) {
    float r = length(q);
    if (r > WINDOW || r < HUB) return 0.0;
    float ring_half = 0.5 * mix(0.05, 0.09, 0.5 + 0.5 * sin(3.0 * atan(q.y, q.x)));
    if (abs(r - RING) < ring_half) return 0.0;
    float a = lattice_angle();
    return (1.0 - bar(q, a)) * (1.0 - bar(q, -1.3 * a + 0.4));
}

mat3 cube_turn() {
    float a = 0.9 * T, b = 0.6 * T + 1.0;
    mat3 x = mat3(1.0, 0.0, 0.0, 0.0, cos(a), sin(a), 0.0, -sin(a), cos(a));
    mat3 y = mat3(cos(b), 0.0, -sin(b), 0.0, 1.0, 0.0, sin(b), 0.0, cos(b));
    return x * y;
}

vec3 cube_centre() {
    return vec3(0.6 + 1.3 * sin(0.7 * T), -0.4 + 0.6 * sin(1.3 * T), -2.2 + 0.5 * cos(0.7 * T));
}

// Entry and exit distance of the ray through the cube (far < near when it misses).
vec2 cube_span(vec3 origin, vec3 dir, mat3 turn, vec3 centre) {
    vec3 o = (origin - centre) * turn;
    vec3 d = dir * turn;
    vec3 inv = 1.0 / d;
    vec3 a = (-CUBE - o) * inv, b = (CUBE - o) * inv;
    vec3 lo = min(a, b), hi = max(a, b);
    return vec2(max(max(lo.x, lo.y), lo.z), min(min(hi.x, hi.y), hi.z));
}

// How much light reaches p: through the opening of the wall and past the cube.
float visibility(vec3 p, vec3 l, mat3 turn, vec3 centre) {
    if (p.z >= 0.0) return 1.0;
    float back = p.z / l.z;                 // distance back along the light to the wall plane
    vec3 w = p - l * back;
    float v = opening(w.xy);
    if (v <= 0.0) return 0.0;
    vec2 c = cube_span(p, -l, turn, centre);
    if (c.x < c.y && c.y > 0.0 && c.x < back) return 0.0;
    return v;
}

float fog_density(vec3 p) {
    return 0.1 * (1.0 + 0.4 * sin(0.8 * p.x + 0.3 * T) * sin(1.1 * p.y - 0.2 * T + 0.7 * p.z)) * exp(-0.1 * (p.y - FLOOR_Y));
}

float henyey_greenstein(float cos_theta, float g) {
    float g2 = g * g;
    return (1.0 - g2) / (4.0 * PI * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
}

// The camera on its crane: swinging round the window, pushed in over each bar and back at its end.
vec3 crane_eye() {
    float push = 1.6 * smoothstep(0.0, 0.9, M.w) * (1.0 - smoothstep(0.9, 1.0, M.w));
    float radius = 8.0 - push;
    float azimuth = 0.45 * sin(0.21 * T);
    float height = 0.5 + 0.9 * sin(0.17 * T);
    return vec3(radius * sin(azimuth), height, -radius * cos(azimuth));
}

void main() {
    vec2 uv = centred_uv();
    vec3 eye = crane_eye();
    vec2 rolled = rot(0.12 * sin(0.45 * T)) * uv;
    vec3 ray = camera_ray(rolled, eye, vec3(0.0), 1.5 + 0.25 * M.z);
    vec3 l = light_dir();
    vec3 light = light_colour();
    mat3 turn = cube_turn();
    vec3 centre = cube_centre();

    // The first surface: the wall (or the light through its opening), the floor, the cube.
    float t_end = FAR;
    vec3 surface = vec3(0.0);
    float t_wall = ray.z > 0.0 ? -eye.z / ray.z : 1e9;
    float t_floor = ray.y < 0.0 ? (FLOOR_Y - eye.y) / ray.y : 1e9;
    vec2 cube = cube_span(eye, ray, turn, centre);
    float t_cube = cube.x < cube.y && cube.x > 0.0 ? cube.x : 1e9;
    float t_hit = min(t_wall, min(t_floor, t_cube));
    if (t_hit < FAR) {
        t_end = t_hit;
        vec3 p = eye + ray * t_hit;
        if (t_hit == t_wall) {
            float through = opening(p.xy);
            float glare = pow(max(dot(-ray, l), 0.0), 8.0);
            surface = mix(INK * 0.35, light * (0.03 + 0.5 * glare), through);
        } else if (t_hit == t_floor) {
            float v = visibility(p + vec3(0.0, 0.001, 0.0), l, turn, centre);
            surface = mix(LILAC, PAPER, 0.3) * (0.04 + 0.35 * v * max(-l.y, 0.0)) * (0.3 + 0.7 * light / 6.0);
        } else {
            vec3 n_local = (p - centre) * turn;
            vec3 a = abs(n_local);
            vec3 n = turn * (step(a.yzx, a) * step(a.zxy, a) * sign(n_local));
            float v = visibility(p + n * 0.002, l, turn, centre);
            surface = mix(ROSE, LILAC, 0.4) * (0.05 + 0.3 * v * max(dot(n, -l), 0.0)) * (0.3 + 0.7 * light / 6.0);
        }
    }

    // The fog: 48 jittered samples up to the surface.
    float jitter = fract(52.9829189 * fract(0.06711056 * gl_FragCoord.x + 0.00583715 * gl_FragCoord.y));
    float dt = t_end / float(SAMPLES);
    float transmittance = 1.0;
    float scatter = 0.0;
    for (int i = min(F, 0); i < SAMPLES; ++i) {
        vec3 p = eye + ray * (dt * (float(i) + jitter));
        float density = fog_density(p);
        scatter += transmittance * density * dt * visibility(p, l, turn, centre);
        transmittance *= exp(-density * dt);
    }
    float phase = henyey_greenstein(dot(l, -ray), PHASE_G);
    vec3 c = surface * transmittance + light * scatter * (4.0 * phase + 0.12);
    c = tone_map(c, 1.1) * vec3(0.96, 0.98, 1.04);
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
