#version 330 core
#include "header.glsl"
// Neon tunnel: a winding, wrung hexagonal tube clad in wall plates, with neon rings every 2.5 units and
// strips along its corners; the glow of the neon is gathered along the ray. The flight is locked to the
// beat: one ring every two beats.

const float WALL = 1.6;               // apothem of the hexagon
const float RING_SPACING = 2.5;
const float RING_RADIUS = 1.5;
const vec2 RING_SECTION = vec2(0.045, 0.035);   // half depth, half thickness
const float STRIP_RADIUS = 1.74;
const float STRIP_THICKNESS = 0.025;
const float UNITS_PER_BEAT = 1.25;
const float LOOK_AHEAD = 2.0;
const float FOCAL = 1.25;
const int STEPS = 140;
const float HIT = 0.002;
const float MIN_STEP = 0.02;
const float FAR = 40.0;
const float FACE_HALF_WIDTH = 0.9238;  // WALL * tan(30 degrees)
const float VIGNETTE = 0.35;

float neon;   // distance to the nearest neon of the latest evaluation

// ---- the tube ----

vec2 centre_line(float z) {
    return vec2(1.6 * sin(0.13 * z), 1.1 * cos(0.097 * z));
}

float wring_rate() {
    return 0.07 * (1.0 + U.z);
}

// Cross-section coordinates of p: offset from the centre line, turned by the wring.
vec2 section(vec3 p) {
    return rot(wring_rate() * p.z) * (p.xy - centre_line(p.z));
}

float hex_radius(vec2 q) {
    return max(0.866 * abs(q.x) + 0.5 * abs(q.y), abs(q.y));
}

float ring_index(float z) {
    return floor(z / RING_SPACING + 0.5);
}

// The nearest corner strip in the section, at the corner angle closest to q.
vec2 nearest_corner(vec2 q) {
    float step_angle = PI / 3.0;
    float a = floor(atan(q.y, q.x) / step_angle + 0.5) * step_angle;
    return STRIP_RADIUS * vec2(cos(a), sin(a));
}

float scene(vec3 p) {
    vec2 q = section(p);
    float h = hex_radius(q);
    float wall = WALL - h;
    float zl = p.z - RING_SPACING * ring_index(p.z);
    vec2 r = abs(vec2(h - RING_RADIUS, zl)) - RING_SECTION;
    float ring = length(max(r, 0.0)) + min(max(r.x, r.y), 0.0);
    float strip = length(q - nearest_corner(q)) - STRIP_THICKNESS;
    neon = min(ring, strip);
    return min(wall, neon);
}

// ---- the camera ----

struct camera {
    vec3 eye, forward, up;
};

camera tunnel_camera(float beats) {
    camera c;
    float z = UNITS_PER_BEAT * beats;
    c.eye = vec3(centre_line(z), z);
    vec3 ahead = vec3(centre_line(z + LOOK_AHEAD), z + LOOK_AHEAD);
    c.forward = normalize(ahead - c.eye);
    float sway = 0.3 * sin(0.2 * T);
    c.up = vec3(sin(sway), cos(sway), 0.0);
    // U.x turns the view about the up axis (pi looks back), banking as it goes.
    vec3 right = normalize(cross(c.forward, c.up));
    c.forward = normalize(c.forward * cos(U.x) + right * sin(U.x));
    right = normalize(cross(c.forward, c.up));
    float bank = 0.45 * sin(U.x);
    c.up = normalize(c.up * cos(bank) + right * sin(bank));
    return c;
}

// ---- the wall plates ----

float hash1(float x) {
    return fract(sin(x * 12.9898) * 43758.5453);
}

// Where p lies on the wall: face 0..5, across the face -1..1, along the tube in units.
vec3 wall_coordinates(vec3 p) {
    vec2 q = section(p);
    float face = mod(floor((atan(q.y, q.x) - PI / 6.0) / (PI / 3.0) + 0.5), 6.0);
    float a = PI / 6.0 + face * PI / 3.0;
    vec2 tangent = vec2(-sin(a), cos(a));
    return vec3(face, dot(q, tangent) / FACE_HALF_WIDTH, p.z);
}

// A plate: its kind 0..4 (ribbed, framed, polished, vented, light), its local coordinates 0..1 and hash.
struct plate {
    int kind;
    vec2 uv;
    float seed;
};

plate plate_at(vec3 w) {
    float along = w.z / (0.5 * RING_SPACING);          // two plates between rings
    float row = floor(along);
    float side = w.y < 0.0 ? 0.0 : 1.0;                // two plates across each face
    float seed = hash1(row * 7.13 + w.x * 1.71 + side * 3.37);
    plate pl;
    pl.uv = vec2(fract(w.y < 0.0 ? w.y + 1.0 : w.y), fract(along));
    if (hash1(seed * 91.7) > 0.6) {                     // some are split again along the tube
        float half_row = floor(pl.uv.y * 2.0);
        pl.uv.y = fract(pl.uv.y * 2.0);
        seed = hash1(seed * 13.1 + half_row);
    }
    pl.seed = seed;
    float h = hash1(seed * 37.3);
    pl.kind = h < 0.24 ? 0 : (h < 0.50 ? 1 : (h < 0.70 ? 2 : (h < 0.87 ? 3 : 4)));
    return pl;
}

// Relief height of the plate at its local point.
float plate_height(plate pl, vec2 uv) {
    vec2 e = min(uv, 1.0 - uv);
    float edge = smoothstep(0.0, 0.04, min(e.x, e.y));        // the seam between plates
    if (pl.kind == 0) return edge * (0.5 + 0.5 * sin(uv.y * 40.0));
    if (pl.kind == 1) {
        float frame = 1.0 - smoothstep(0.08, 0.12, min(e.x, e.y));
        vec2 c = abs(uv - 0.5) - 0.38;
        float rivet = 1.0 - smoothstep(0.02, 0.035, length(c));
        return edge * (0.4 + 0.6 * frame + rivet);
    }
    if (pl.kind == 3) {
        float slot = step(0.5, fract(uv.y * 10.0)) * step(0.2, uv.x) * step(uv.x, 0.8);
        return edge * (1.0 - 0.8 * slot);
    }
    return edge;
}

// The plate's normal bent by its relief; footprint fades the relief where it is finer than a pixel.
vec3 plate_normal(plate pl, vec3 n, vec3 along, vec3 across, float footprint) {
    float e = 0.01;
    float h0 = plate_height(pl, pl.uv);
    float hx = plate_height(pl, pl.uv + vec2(e, 0.0)) - h0;
    float hy = plate_height(pl, pl.uv + vec2(0.0, e)) - h0;
    float fade = 1.0 - smoothstep(0.01, 0.05, footprint);
    return normalize(n - (across * hx + along * hy) * 0.6 * fade);
}

vec3 neon_colour(float z) {
    return pastel(0.173 * ring_index(z) + 0.04 * T);
}

// The lit wall at p with normal n.
vec3 wall_colour(vec3 p, vec3 n, vec3 ray, float t) {
    vec3 w = wall_coordinates(p);
    plate pl = plate_at(w);
    vec3 along = vec3(0.0, 0.0, 1.0);
    vec3 across = normalize(cross(n, along));
    float footprint = t / (FOCAL * R.y) / 0.05;
    vec3 bent = plate_normal(pl, n, along, across, footprint);

    float zl = p.z - RING_SPACING * ring_index(p.z);
    vec3 to_ring = n * 0.1 + vec3(0.0, 0.0, -zl);
    float ring_light = (0.35 + 0.65 * max(dot(bent, normalize(to_ring)), 0.0)) / (1.0 + 2.0 * zl * zl);
    vec2 q = section(p);
    vec2 corner = nearest_corner(q);
    float strip_light = 0.5 / (1.0 + 8.0 * dot(q - corner, q - corner));

    vec3 base = mix(INK * 1.3, LILAC * 0.45, 0.3 + 0.3 * pl.seed);
    if (pl.kind == 2) base = mix(base, SKY * 0.5, 0.35);
    float shine = pow(max(dot(reflect(ray, bent), normalize(to_ring)), 0.0), pl.kind == 2 ? 40.0 : 12.0);
    vec3 light = neon_colour(p.z);
    vec3 c = base * (0.15 + 2.2 * ring_light * light + 1.5 * strip_light * light) + light * shine * 0.25 * ring_light;
    if (pl.kind == 4) c += mix(PAPER, light, 0.5) * 0.35 * smoothstep(0.0, 0.1, min(min(pl.uv.x, 1.0 - pl.uv.x), min(pl.uv.y, 1.0 - pl.uv.y)));
    // A light pulse racing along the middle seam of every face.
    float pulse = fract(0.1 * p.z - 0.25 * M.x + 0.37 * w.x);
    float seam = 1.0 - smoothstep(0.0, 0.035, abs(w.y));
    c += light * seam * smoothstep(0.9, 1.0, pulse) * 1.5;
    return c;
}

void main() {
    vec2 screen = centred_uv();
    vec2 uv = rot(U.y * (0.3 + 0.7 * exp(-2.5 * dot(screen, screen)))) * screen;
    camera cam = tunnel_camera(M.x);
    vec3 ray = camera_ray_up(uv, cam.forward, cam.up, FOCAL);

    trace tr = trace_ray(cam.eye, ray, 0.0, FAR, STEPS);
    tr.hit_abs = HIT;
    tr.step_scale = 0.8 / (1.0 + 1.6 * abs(wring_rate()));
    tr.min_step = MIN_STEP;
    vec3 glow = vec3(0.0);
    float hit_neon = 1.0;
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        vec3 p = trace_point(tr);
        float d = scene(p);
        if (tr.job == TRACE_MARCH) {
            hit_neon = neon;
            glow += neon_colour(p.z) * exp(-14.0 * neon) * (0.032 + 0.03 * M.y) / (1.0 + 0.015 * tr.t * tr.t);
        }
        trace_feed(tr, d);
    }

    vec3 fog = INK * 0.6;
    vec3 c = fog;
    if (tr.hit) {
        c = hit_neon < 0.01 ? neon_colour(tr.p.z) : wall_colour(tr.p, tr.n, ray, tr.t);
        c = mix(c, fog, 1.0 - exp(-0.0025 * tr.t * tr.t));
    }
    c += glow;
    c = min(vignette(c, screen, VIGNETTE), PAPER + 0.03);
    o = vec4(grain(c), 1.0);
}
