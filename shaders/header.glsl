// Shared by every effect program: the host's uniforms, the output, the pastel palette and small helpers.
uniform vec2 R;       // target size in pixels
uniform float T;      // effect-local time, seconds
uniform int F;        // simulation frame or accumulated samples, 0 for single-pass programs
uniform sampler2D P;  // the input texture on unit 0
uniform vec4 M;       // music clock: beats, kick pulse, bar hit, phase in the bar
uniform vec4 U;       // per-segment extras
uniform float D;      // simulation time step, 1/60 s
out vec4 o;

const float PI = 3.14159265;

// The palette, linear RGB as stored.
const vec3 INK = vec3(0.110, 0.094, 0.188);
const vec3 PAPER = vec3(0.969, 0.941, 0.902);
const vec3 PINK = vec3(1.0, 0.784, 0.867);
const vec3 ROSE = vec3(1.0, 0.686, 0.8);
const vec3 LILAC = vec3(0.804, 0.706, 0.859);
const vec3 SKY = vec3(0.741, 0.878, 0.996);
const vec3 BLUE = vec3(0.635, 0.824, 1.0);
const vec3 MINT = vec3(0.725, 0.984, 0.753);
const vec3 PEACH = vec3(1.0, 0.839, 0.647);
const vec3 BUTTER = vec3(0.992, 1.0, 0.714);

// A pseudo-random number in 0..1 from a 2D point (the classic sine hash).
float hash1(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

// Rotation by a radians, applied as rot(a) * v.
mat2 rot(float a) {
    float c = cos(a), s = sin(a);
    return mat2(c, s, -s, c);
}

// One colour of the six-colour ramp pink, lilac, sky, mint, butter, peach.
vec3 pastel_stop(int i) {
    if (i == 0) return PINK;
    if (i == 1) return LILAC;
    if (i == 2) return SKY;
    if (i == 3) return MINT;
    if (i == 4) return BUTTER;
    return PEACH;
}

// The ramp at t, repeating every unit, each stop eased into the next.
vec3 pastel(float t) {
    float x = fract(t) * 6.0;
    int i = int(floor(x));
    float f = smoothstep(0.0, 1.0, fract(x));
    return mix(pastel_stop(i), pastel_stop(int(mod(float(i + 1), 6.0))), f);
}

// Interleaved-gradient noise of about half an 8-bit step against banding.
vec3 grain(vec3 c) {
    float n = fract(52.9829189 * fract(0.06711056 * gl_FragCoord.x + 0.00583715 * gl_FragCoord.y));
    return c + (n - 0.5) / 160.0;
}

// Pixel position to the centred picture coordinates: height -0.5..0.5, origin at the centre.
vec2 centred_uv() {
    return (gl_FragCoord.xy - 0.5 * R) / R.y;
}

// The input texture at p (in its own texels), filtered by hand: the four texels around p, clamped to the
// texture, weighted by the fraction of p - 0.5 (the states are float textures read without filtering).
vec4 state_at(vec2 p) {
    ivec2 top = textureSize(P, 0) - 1;
    vec2 q = p - 0.5;
    vec2 f = fract(q);
    ivec2 i = ivec2(floor(q));
    vec4 a = texelFetch(P, clamp(i, ivec2(0), top), 0);
    vec4 b = texelFetch(P, clamp(i + ivec2(1, 0), ivec2(0), top), 0);
    vec4 c = texelFetch(P, clamp(i + ivec2(0, 1), ivec2(0), top), 0);
    vec4 d = texelFetch(P, clamp(i + ivec2(1, 1), ivec2(0), top), 0);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// 1 at distance 0 falling smoothly to 0 at distance w (smoothstep(w, 0, d) written with ordered edges).
float falloff(float w, float d) {
    return 1.0 - smoothstep(0.0, w, d);
}

// Darkens towards the corners: the colour times 1 - k |uv|^2.
vec3 vignette(vec3 c, vec2 uv, float k) {
    return c * (1.0 - k * dot(uv, uv));
}

// Exponential tone map of strength k.
vec3 tone_map(vec3 c, float k) {
    return 1.0 - exp(-k * c);
}

// The unit ray through uv of a camera at eye looking at target (up is +y) with the given focal length.
vec3 camera_ray(vec2 uv, vec3 eye, vec3 target, float focal) {
    vec3 forward = normalize(target - eye);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    return normalize(uv.x * right + uv.y * up + focal * forward);
}

// The unit ray through uv of a camera looking along forward with the given up direction.
vec3 camera_ray_up(vec2 uv, vec3 forward, vec3 up, float focal) {
    vec3 f = normalize(forward);
    vec3 right = normalize(cross(f, up));
    return normalize(uv.x * right + uv.y * cross(right, f) + focal * f);
}

// Where the ray enters and leaves the sphere of radius r about the origin (near clamped at 0); far < near
// when it misses.
vec2 sphere_span(vec3 origin, vec3 dir, float r) {
    float b = dot(origin, dir);
    float h = b * b - dot(origin, origin) + r * r;
    if (h < 0.0) return vec2(1.0, -1.0);
    h = sqrt(h);
    return vec2(max(-b - h, 0.0), -b + h);
}

// ---- sphere tracing through one loop ----
// A traced program calls its distance function at one place only, inside one loop that walks through the
// jobs of a trace in turn: the march along the ray, the four tetrahedral normal taps, the soft shadow
// towards the light and the occlusion taps along the normal. Each iteration evaluates the point given by
// trace_point and hands the distance to trace_feed:
//
//     trace tr = trace_ray(eye, ray, 0.0, FAR, STEPS);
//     for (int i = min(F, 0); i < trace_budget(tr); ++i) {
//         if (tr.job == TRACE_DONE) break;
//         trace_feed(tr, scene(trace_point(tr)));
//     }

const int TRACE_MARCH = 0;
const int TRACE_NORMAL = 1;
const int TRACE_SHADOW = 2;
const int TRACE_OCCLUSION = 3;
const int TRACE_DONE = 4;

struct trace {
    vec3 origin, dir;     // the ray
    float far;            // the march gives up beyond this distance
    int steps;            // march step limit
    float hit_abs, hit_rel;  // a hit is a distance below hit_abs + hit_rel * t
    float step_scale, min_step;  // each step is max(step_scale * d, min_step)
    float normal_e;       // tetrahedral tap offset; 0 takes 0.5 * the hit threshold
    vec3 light;           // direction towards the light
    int shadow_steps;     // 0: no shadow
    float shadow_k, shadow_far, shadow_start;
    float shadow_ceiling; // every surface of the scene lies below this height (1e9: unknown)
    int occlusion_taps;   // 0: no occlusion
    float occlusion_spacing, occlusion_decay;
    // results and state
    int job, k, march_steps;
    bool hit;
    float t, st, shadow, occlusion_sum, occlusion_weight;
    vec3 p, n, nsum;
};

// A trace of the ray from t = near, with a hit below 0.001 and unit steps, no shadow and no occlusion.
trace trace_ray(vec3 origin, vec3 dir, float near, float far, int steps) {
    trace tr;
    tr.origin = origin; tr.dir = dir; tr.far = far; tr.steps = steps;
    tr.hit_abs = 0.001; tr.hit_rel = 0.0; tr.step_scale = 1.0; tr.min_step = 0.0; tr.normal_e = 0.0;
    tr.light = vec3(0.0, 1.0, 0.0); tr.shadow_steps = 0; tr.shadow_k = 8.0; tr.shadow_far = 12.0;
    tr.shadow_start = 0.02; tr.shadow_ceiling = 1e9;
    tr.occlusion_taps = 0; tr.occlusion_spacing = 0.03; tr.occlusion_decay = 0.6;
    tr.job = near < far ? TRACE_MARCH : TRACE_DONE; tr.k = 0; tr.march_steps = 0; tr.hit = false;
    tr.t = near; tr.st = 0.0; tr.shadow = 1.0; tr.occlusion_sum = 0.0; tr.occlusion_weight = 1.0;
    tr.p = origin + dir * near; tr.n = vec3(0.0, 1.0, 0.0); tr.nsum = vec3(0.0);
    return tr;
}

// Adds the soft shadow towards light: steps of the sharpness k, up to far.
void trace_shadow(inout trace tr, vec3 light, int steps, float k, float far) {
    tr.light = light; tr.shadow_steps = steps; tr.shadow_k = k; tr.shadow_far = far;
}

// Tells the shadow that the whole scene lies below height ceiling, so that it can stop as soon as no
// surface further along could darken it any more (the result is the same as without).
void trace_shadow_ceiling(inout trace tr, float ceiling) {
    tr.shadow_ceiling = ceiling;
}

// True when no point further along the shadow ray can lower the shadow: any distance there is at least
// the height above the ceiling, and k * that / t only grows (or stays above k * light.y) from here on.
bool shadow_settled(trace tr) {
    if (tr.shadow_ceiling >= 1e8 || tr.light.y <= 0.0) return false;
    float y0 = tr.p.y + tr.n.y * 0.002;
    float bound = y0 <= tr.shadow_ceiling ? tr.shadow_k * (y0 + tr.light.y * tr.st - tr.shadow_ceiling) / tr.st
                                          : tr.shadow_k * tr.light.y;
    return bound >= min(tr.shadow, 1.0);
}

// Adds occlusion taps along the normal at spacing * i (i = 1..taps), weights falling by decay.
void trace_occlusion(inout trace tr, int taps, float spacing, float decay) {
    tr.occlusion_taps = taps; tr.occlusion_spacing = spacing; tr.occlusion_decay = decay;
}

// The most iterations the trace can take.
int trace_budget(trace tr) {
    return tr.steps + 4 + tr.shadow_steps + tr.occlusion_taps;
}

// Offsets of the four tetrahedral normal taps.
vec3 tetra_offset(int k) {
    if (k == 0) return vec3(1.0, -1.0, -1.0);
    if (k == 1) return vec3(-1.0, -1.0, 1.0);
    if (k == 2) return vec3(-1.0, 1.0, -1.0);
    return vec3(1.0, 1.0, 1.0);
}

float trace_hit_threshold(trace tr) {
    return tr.hit_abs + tr.hit_rel * tr.t;
}

// Where the current job evaluates the distance.
vec3 trace_point(trace tr) {
    if (tr.job == TRACE_NORMAL) {
        float e = tr.normal_e > 0.0 ? tr.normal_e : 0.5 * trace_hit_threshold(tr);
        return tr.p + e * tetra_offset(tr.k);
    }
    if (tr.job == TRACE_SHADOW) return tr.p + tr.n * 0.002 + tr.light * tr.st;
    if (tr.job == TRACE_OCCLUSION) return tr.p + tr.n * (tr.occlusion_spacing * float(tr.k + 1));
    return tr.origin + tr.dir * tr.t;
}

// The job after the normal: the shadow, the occlusion or the end, whichever is asked for first.
void trace_after_normal(inout trace tr) {
    tr.k = 0;
    if (tr.shadow_steps > 0) {
        tr.job = TRACE_SHADOW;
        tr.st = tr.shadow_start;
    } else {
        tr.job = tr.occlusion_taps > 0 ? TRACE_OCCLUSION : TRACE_DONE;
    }
}

// Takes the distance at trace_point and moves the trace on.
void trace_feed(inout trace tr, float d) {
    if (tr.job == TRACE_MARCH) {
        tr.march_steps += 1;
        if (d < trace_hit_threshold(tr)) {
            tr.hit = true;
            tr.p = tr.origin + tr.dir * tr.t;
            tr.job = TRACE_NORMAL;
            tr.k = 0;
            return;
        }
        tr.t += max(d * tr.step_scale, tr.min_step);
        if (tr.t > tr.far || tr.march_steps >= tr.steps) tr.job = TRACE_DONE;
    } else if (tr.job == TRACE_NORMAL) {
        tr.nsum += tetra_offset(tr.k) * d;
        tr.k += 1;
        if (tr.k == 4) {
            tr.n = normalize(tr.nsum);
            trace_after_normal(tr);
        }
    } else if (tr.job == TRACE_SHADOW) {
        tr.shadow = min(tr.shadow, tr.shadow_k * d / tr.st);
        tr.st += clamp(d, 0.01, 0.25);
        tr.k += 1;
        if (d < 0.0005) tr.shadow = 0.0;
        if (d < 0.0005 || tr.st > tr.shadow_far || tr.k >= tr.shadow_steps || shadow_settled(tr)) {
            tr.shadow = clamp(tr.shadow, 0.0, 1.0);
            tr.k = 0;
            tr.job = tr.occlusion_taps > 0 ? TRACE_OCCLUSION : TRACE_DONE;
        }
    } else if (tr.job == TRACE_OCCLUSION) {
        tr.k += 1;
        tr.occlusion_sum += tr.occlusion_weight * (tr.occlusion_spacing * float(tr.k) - d);
        tr.occlusion_weight *= tr.occlusion_decay;
        if (tr.k >= tr.occlusion_taps) tr.job = TRACE_DONE;
    }
}

// Occlusion 1 - scale * the weighted sum, clamped to 0..1 (1 when no taps were taken).
float trace_occlusion_value(trace tr, float scale) {
    return clamp(1.0 - scale * tr.occlusion_sum, 0.0, 1.0);
}
