#version 330 core
#include "header.glsl"
// Path tracer, one sample per pixel per frame, averaged into the accumulation: an open room with a rose
// and a sky wall, a square ceiling light and three spheres (one of rough metal, two matte).
// RANDOM_PROBE writes the first four random numbers of the pixel instead (for tests).

const int BOUNCES = 5;
const float SAMPLE_LIMIT = 16.0;
const float NO_HIT = 1e9;

// ---- random numbers: a 32-bit state per pixel and frame, a PCG-style permutation per draw ----

uint rng;

void seed_random(ivec2 pixel) {
    rng = uint(pixel.x) * 1973u + uint(pixel.y) * 9277u + uint(F) * 26699u + 1u;
}

float random() {
    rng = rng * 747796405u + 2891336453u;
    uint w = ((rng >> ((rng >> 28u) + 4u)) ^ rng) * 277803737u;
    w = (w >> 22u) ^ w;
    return float(w) / 4294967295.0;
}

vec3 random_unit_vector() {
    float z = 2.0 * random() - 1.0;
    float a = 2.0 * PI * random();
    return vec3(sqrt(max(1.0 - z * z, 0.0)) * vec2(cos(a), sin(a)), z);
}

// ---- the scene ----

vec3 linear(vec3 c) {
    return pow(c, vec3(2.2));
}

// What a ray hit: distance, normal, albedo, emission, roughness (negative for matte surfaces).
struct hit {
    float t;
    vec3 n;
    vec3 albedo;
    vec3 emission;
    float roughness;
};

// The plane of points p with dot(p, n) = offset, seen from the side n points to, kept where inside holds.
void plane(vec3 origin, vec3 d, vec3 n, float offset, vec3 albedo, inout hit h) {
    float dn = dot(d, n);
    if (dn >= 0.0) return;
    float t = (offset - dot(origin, n)) / dn;
    if (t <= 1e-4 || t >= h.t) return;
    vec3 p = origin + d * t;
    if (any(greaterThan(abs(p.xz), vec2(3.0001))) || p.y < -1e-4 || p.y > 4.0001) return;
    h = hit(t, n, albedo, vec3(0.0), -1.0);
}

void sphere(vec3 origin, vec3 d, vec3 centre, float radius, vec3 albedo, float roughness, inout hit h) {
    vec3 oc = origin - centre;
    float b = dot(oc, d);
    float c = dot(oc, oc) - radius * radius;
    float disc = b * b - c;
    if (disc < 0.0) return;
    float t = -b - sqrt(disc);
    if (t <= 1e-4 || t >= h.t) return;
    h = hit(t, normalize(oc + d * t), albedo, vec3(0.0), roughness);
}

hit trace_scene(vec3 origin, vec3 d) {
    hit h = hit(NO_HIT, vec3(0.0), vec3(0.0), vec3(0.0), -1.0);
    vec3 white = linear(PAPER * 0.8);
    plane(origin, d, vec3(0.0, 1.0, 0.0), 0.0, white, h);    // floor
    plane(origin, d, vec3(0.0, -1.0, 0.0), -4.0, white, h);  // ceiling
    plane(origin, d, vec3(0.0, 0.0, 1.0), -3.0, white, h);   // back wall
    plane(origin, d, vec3(1.0, 0.0, 0.0), -3.0, linear(ROSE), h);  // left wall
    plane(origin, d, vec3(-1.0, 0.0, 0.0), -3.0, linear(SKY), h);  // right wall
    if (h.t < NO_HIT && h.n.y < -0.5) {
        vec3 p = origin + d * h.t;
        if (abs(p.x) < 1.0 && abs(p.z) < 1.0) h.emission = linear(BUTTER) * 9.0;
    }
    sphere(origin, d, vec3(-1.35, 1.0, -0.9), 1.0, linear(LILAC), 0.06, h);
    sphere(origin, d, vec3(1.35, 0.8, 0.1), 0.8, linear(PEACH), -1.0, h);
    sphere(origin, d, vec3(0.1, 0.5, 1.45), 0.5, linear(MINT), -1.0, h);
    return h;
}

// One path from the camera through p (in pixels), up to five bounces.
vec3 radiance(vec2 p) {
    vec2 uv = (p - 0.5 * R) / R.y;
    vec3 ray_origin = vec3(0.0, 2.0, 7.2);
    vec3 d = normalize(vec3(uv.x, uv.y - 0.02, -1.75));
    vec3 throughput = vec3(1.0), sum = vec3(0.0);
    for (int bounce = min(F, 0); bounce < BOUNCES; ++bounce) {
        hit h = trace_scene(ray_origin, d);
        if (h.t >= NO_HIT) {
            sum += throughput * linear(INK) * 0.4;
            break;
        }
        if (h.emission.x > 0.0) {
            sum += throughput * h.emission;
            break;
        }
        ray_origin += d * h.t + h.n * 1e-3;
        if (h.roughness >= 0.0) {
            d = normalize(reflect(d, h.n) + h.roughness * random_unit_vector());
            if (dot(d, h.n) <= 0.0) break;
        } else {
            d = normalize(h.n + random_unit_vector());
        }
        throughput *= h.albedo;
    }
    return min(sum, vec3(SAMPLE_LIMIT));
}

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    seed_random(pixel);
#ifdef RANDOM_PROBE
    float r0 = random();
    float r1 = random();
    float r2 = random();
    o = vec4(r0, r1, r2, random());
    return;
#endif
    random();
    random();
    vec2 jitter = vec2(random(), random());
    vec3 fresh = radiance(vec2(pixel) + jitter);
    if (F == 0) {
        o = vec4(fresh, 1.0);
        return;
    }
    ivec2 top = textureSize(P, 0) - 1;
    vec3 previous = texelFetch(P, clamp(pixel, ivec2(0), top), 0).rgb;
    o = vec4(mix(previous, fresh, 1.0 / float(F + 1)), 1.0);
}
