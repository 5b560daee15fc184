#version 330 core
#include "header.glsl"
// Volumetric clouds: a layer of fbm density marched front to back, lit by a few samples towards the sun.

const float LAYER_BOTTOM = 1.2;
const float LAYER_TOP = 4.4;
const int VIEW_OCTAVES = 5;
const int LIGHT_OCTAVES = 3;
const int STEPS = 64;
const int LIGHT_SAMPLES = 5;
const float LIGHT_SPACING = 0.32;
const float FAR = 24.0;
const float OPAQUE = 0.97;
const vec3 SUN = vec3(0.55, 0.16, -1.0);
const float VIGNETTE = 0.25;

float hash3(vec3 p) {
    p = fract(p * 0.3183099 + 0.1);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

// Value noise: hashed lattice values blended with smoothstep weights.
float value_noise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = p - i;
    vec3 w = f * f * (3.0 - 2.0 * f);
    float a = mix(hash3(i), hash3(i + vec3(1.0, 0.0, 0.0)), w.x);
    float b = mix(hash3(i + vec3(0.0, 1.0, 0.0)), hash3(i + vec3(1.0, 1.0, 0.0)), w.x);
    float c = mix(hash3(i + vec3(0.0, 0.0, 1.0)), hash3(i + vec3(1.0, 0.0, 1.0)), w.x);
    float d = mix(hash3(i + vec3(0.0, 1.0, 1.0)), hash3(i + vec3(1.0, 1.0, 1.0)), w.x);
    return mix(mix(a, b, w.y), mix(c, d, w.y), w.z);
}

float fbm(vec3 p, int octaves) {
    float sum = 0.0, amplitude = 0.5;
    for (int i = min(F, 0); i < octaves; ++i) {
        sum += amplitude * value_noise(p);
        p *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

// Cloud density at p: the layer's ramps times the thresholded fbm; exactly 0 outside the layer.
float density(vec3 p, int octaves) {
    if (p.y <= LAYER_BOTTOM || p.y >= LAYER_TOP) return 0.0;
    float layer = smoothstep(LAYER_BOTTOM, 2.0, p.y) * (1.0 - smoothstep(3.3, LAYER_TOP, p.y));
    float n = fbm(0.42 * p + vec3(0.09 * T, 0.0, 0.05 * T), octaves);
    return layer * clamp((n - 0.5) * 3.5, 0.0, 1.0);
}

vec3 sky(vec3 ray, vec3 sun) {
    float s = max(dot(ray, sun), 0.0);
    vec3 c = mix(PEACH, mix(LILAC, BLUE * 0.8, 0.5), smoothstep(-0.25, 0.6, ray.y));
    return c + BUTTER * (pow(s, 64.0) * (0.7 + 0.8 * M.y) + pow(s, 8.0) * (0.1 + 0.15 * M.z));
}

// The colour of one lit sample, fogged into the sky with distance.
vec3 sample_colour(float transmittance, float t, vec3 ray, vec3 sun, vec3 sky_colour) {
    vec3 shade = mix(0.42 * ROSE + 0.28 * LILAC + 0.1 * INK, PAPER, transmittance);
    shade += BUTTER * 0.35 * transmittance * (0.4 + 0.6 * pow(max(dot(ray, sun), 0.0), 4.0));
    return mix(shade, sky_colour, 1.0 - exp(-0.0035 * t * t));
}

void main() {
    vec2 uv = centred_uv();
    vec3 eye = vec3(0.0, 0.4, -0.35 * T);
    vec3 ray = vec3(uv.x, uv.y + 0.32, -1.3);
    ray.xy = rot(0.04 * sin(0.2 * T)) * ray.xy;
    ray = normalize(ray);
    vec3 sun = normalize(SUN);
    vec3 sky_colour = sky(ray, sun);

    float jitter = fract(52.9829189 * fract(0.06711056 * gl_FragCoord.x + 0.00583715 * gl_FragCoord.y));
    float t = 0.05 + 0.12 * jitter;
    float opacity = 0.0;
    vec3 colour = vec3(0.0);
    // One loop over the view samples and, after each cloudy one, its light samples towards the sun.
    // Beyond where the ray leaves the top of the layer nothing more is added; a ray that looks down never
    // reaches the layer at all.
    float leave = ray.y > 0.0 ? min((LAYER_TOP - eye.y) / ray.y, FAR) : 0.0;
    int light = 0;            // 0: a view sample is next, 1..5: that light sample
    int view_steps = 0;
    float view_density = 0.0, light_sum = 0.0;
    vec3 here = eye;
    for (int i = min(F, 0); i < STEPS * (LIGHT_SAMPLES + 1); ++i) {
        bool viewing = light == 0;
        vec3 q = viewing ? eye + ray * t : here + sun * (LIGHT_SPACING * float(light));
        float d = density(q, viewing ? VIEW_OCTAVES : LIGHT_OCTAVES);
        float step_length = 0.1 + 0.028 * t;
        if (viewing) {
            view_steps += 1;
            if (d > 0.0) {
                view_density = d;
                here = q;
                light_sum = 0.0;
                light = 1;
                continue;
            }
        } else {
            light_sum += d;
            light += 1;
            if (light <= LIGHT_SAMPLES) continue;
            light = 0;
            float alpha = 1.0 - exp(-3.2 * view_density * step_length);
            vec3 c = sample_colour(exp(-1.7 * light_sum), t, ray, sun, sky_colour);
            colour += (1.0 - opacity) * alpha * c;
            opacity += (1.0 - opacity) * alpha;
        }
        t += step_length;
        if (opacity > OPAQUE || t > leave || view_steps >= STEPS) break;
    }
    vec3 c = sky_colour * (1.0 - opacity) + colour + PEACH * 0.06 * M.z;
    o = vec4(grain(vignette(c, uv, VIGNETTE)), 1.0);
}
