#version 330 core
#include "header.glsl"
// Iridescent chrome: a liquid chrome blob reflecting a small studio through a soap-like thin film,
// with three soap bubbles orbiting it. The kick swells the blob; bar starts jump the film thickness.

const float BOUND = 1.5;
const int STEPS = 80;
const float STEP_SCALE = 0.65;
const float HIT = 0.0015;
const float FOCAL = 1.9;
const float FILM_INDEX = 1.33;
const vec3 WAVELENGTHS = vec3(650.0, 532.0, 450.0);   // nm
const float FLOOR_Y = -1.45;
const int BUBBLES = 3;
const float VIGNETTE = 0.28;

// The blob at p: a turning unit sphere swelling with the kick, displaced by slow waves.
float scene(vec3 p) {
    p.xz = rot(0.23 * T) * p.xz;
    p.yz = rot(0.35 * sin(0.17 * T)) * p.yz;
    float wave = 0.2 * sin(2.1 * p.x + 0.9 * T) * sin(2.3 * p.y - 0.7 * T) * sin(1.9 * p.z + 0.8 * T)
               + 0.04 * sin(5.0 * p.y + 3.0 * p.x - 1.7 * T);
    return length(p) - (1.0 + 0.06 * M.y) + wave;
}

// A soft strip light at azimuth a: bright where the direction's azimuth is near a, up to height top.
float strip(vec3 d, float a, float width, float top) {
    float az = atan(d.x, d.z);
    float da = abs(mod(az - a + PI, 2.0 * PI) - PI);
    return (1.0 - smoothstep(0.0, width, da)) * smoothstep(-0.35, 0.0, d.y) * (1.0 - smoothstep(top - 0.1, top, d.y));
}

// The studio: a dark cyclorama, an overhead softbox, three coloured strips, a kicker and a rim light.
vec3 studio(vec3 d) {
    vec3 c = mix(vec3(0.05, 0.035, 0.08), vec3(0.16, 0.12, 0.22), smoothstep(-0.4, 0.6, d.y));
    c += PAPER * 2.2 * smoothstep(0.82, 0.92, d.y);
    c += SKY * 1.6 * strip(d, 1.2, 0.12, 0.7);
    c += ROSE * 1.6 * strip(d, -1.9 + 0.4 * sin(0.21 * T), 0.1, 0.8);
    c += MINT * 1.4 * strip(d, 3.0 + 0.5 * sin(0.13 * T + 1.0), 0.09, 0.6);
    c += BUTTER * 1.2 * pow(max(dot(d, normalize(vec3(0.8, -0.1, 0.6))), 0.0), 24.0);
    c += PEACH * 1.5 * pow(max(dot(d, normalize(vec3(-0.3, 0.25, -1.0))), 0.0), 12.0);
    return c;
}

// Reflected intensity of the thin film per wavelength at the incidence cosine.
vec3 film(float thickness, float cos_i) {
    float sin_t = sqrt(max(1.0 - cos_i * cos_i, 0.0)) / FILM_INDEX;
    float cos_t = sqrt(max(1.0 - sin_t * sin_t, 0.0));
    return 0.5 - 0.5 * cos(2.0 * PI * 2.0 * FILM_INDEX * thickness * cos_t / WAVELENGTHS);
}

float film_thickness(vec3 p) {
    return 380.0 + 240.0 * sin(2.4 * p.y + 1.6 * sin(2.2 * p.x + 0.6 * T) + 1.3 * sin(1.7 * p.z - 0.4 * T) + 0.5 * T)
         + 70.0 * M.z;
}

vec3 chrome(vec3 p, vec3 n, vec3 ray) {
    float cos_i = max(dot(n, -ray), 0.0);
    float fresnel = 0.3 + 0.7 * pow(1.0 - cos_i, 3.0);
    vec3 f = film(film_thickness(p), cos_i);
    return studio(reflect(ray, n)) * mix(vec3(0.6), 0.12 + 1.9 * f, 0.95) * (0.7 + 0.55 * fresnel);
}

vec3 bubble_centre(int i) {
    float fi = float(i);
    return vec3(2.15 * cos(0.29 * T + 2.1 * fi), 0.25 + 0.55 * sin(0.47 * T + 1.3 * fi), 1.7 * sin(0.29 * T + 2.1 * fi));
}

// The films of the bubbles in front of distance limit: front faces and, dimmer, back faces.
vec3 bubbles(vec3 eye, vec3 ray, float limit) {
    vec3 c = vec3(0.0);
    for (int i = min(F, 0); i < BUBBLES; ++i) {
        vec3 centre = bubble_centre(i);
        float radius = 0.34 + 0.09 * float(i);
        vec2 span = sphere_span(eye - centre, ray, radius);
        if (span.y < span.x) continue;
        for (int side = 0; side < 2; ++side) {
            float t = side == 0 ? span.x : span.y;
            if (t > limit || t <= 0.0) continue;
            vec3 p = eye + ray * t;
            vec3 n = normalize(p - centre) * (side == 0 ? 1.0 : -1.0);
            float cos_i = abs(dot(n, ray));
            float fresnel = 0.06 + 0.94 * pow(1.0 - cos_i, 4.0);
            vec3 f = film(film_thickness(p - centre) * 0.8, cos_i);
            c += studio(reflect(ray, n)) * f * fresnel * (side == 0 ? 1.0 : 0.55);
        }
    }
    return c;
}

vec3 background(vec2 uv, vec3 ray) {
    vec3 c = mix(vec3(0.30, 0.09, 0.34), vec3(0.12, 0.20, 0.52), smoothstep(-0.5, 0.5, uv.y));
    return c + pastel(0.1 * T + uv.x) * 0.12 * exp(-3.0 * dot(uv, uv));
}

// The floor with the blob's contact shadow under it.
vec3 floor_colour(vec3 p, vec2 uv, vec3 ray) {
    float r = length(p.xz);
    float shadow = mix(0.35, 1.0, smoothstep(0.2, 1.6, r));
    vec3 c = background(uv, ray) * 0.55 * shadow;
    return c + studio(reflect(ray, vec3(0.0, 1.0, 0.0))) * 0.05 * shadow;
}

void main() {
    vec2 uv = centred_uv();
    float angle = 0.11 * T;
    vec3 eye = vec3(4.3 * sin(angle), 0.55 + 0.35 * sin(0.13 * T), 4.3 * cos(angle));
    vec3 ray = camera_ray(uv, eye, vec3(0.0), FOCAL);
    vec2 span = sphere_span(eye, ray, BOUND);

    trace tr = trace_ray(eye, ray, span.x, span.y, STEPS);
    tr.hit_abs = HIT;
    tr.step_scale = STEP_SCALE;
    for (int i = min(F, 0); i < trace_budget(tr); ++i) {
        if (tr.job == TRACE_DONE) break;
        trace_feed(tr, scene(trace_point(tr)));
    }

    float limit = 1e9;
    vec3 c;
    if (tr.hit) {
        c = chrome(tr.p, tr.n, ray);
        limit = tr.t;
    } else if (ray.y < 0.0 && (FLOOR_Y - eye.y) / ray.y > 0.0) {
        limit = (FLOOR_Y - eye.y) / ray.y;
        c = floor_colour(eye + ray * limit, uv, ray);
    } else {
        c = background(uv, ray);
    }
    c += bubbles(eye, ray, limit);
    c = tone_map(c, 1.35);
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
