#version 330 core
// The transition mixer: the outgoing picture A into the incoming picture B at progress uP, in one of six
// kinds (1 mix, 2 warp, 3 zoom, 4 iris, 5 spin, 6 seam; anything else mixes).
uniform sampler2D A;     // outgoing picture
uniform sampler2D B;     // incoming picture
uniform vec2 R;          // size of the mix target
uniform vec2 uFlip;      // 1 where that picture is a canvas stored top row first
uniform float uP;        // progress 0..1 across the window
#ifdef XFADE_KIND
const int uKind = XFADE_KIND;  // a program made for one kind: the others are left out by the compiler
#else
uniform int uKind;
#endif
uniform float uTime;     // seconds: the noise drifts with it
uniform int F;           // never set (0): loops start at min(F, 0) so that they stay loops
out vec4 o;

const float PI = 3.14159265;
const vec3 PINK = vec3(1.0, 0.784, 0.867);
const vec3 SKY = vec3(0.741, 0.878, 0.996);
const vec3 PEACH = vec3(1.0, 0.839, 0.647);

float h(vec2 q) {
    return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453);
}

float vn(vec2 q) {
    vec2 i = floor(q);
    vec2 f = q - i;
    vec2 w = f * f * (3.0 - 2.0 * f);
    return mix(mix(h(i), h(i + vec2(1.0, 0.0)), w.x), mix(h(i + vec2(0.0, 1.0)), h(i + vec2(1.0, 1.0)), w.x), w.y);
}

float fbm(vec2 q) {
    return 0.55 * vn(q) + 0.3 * vn(2.1 * q + 3.7) + 0.15 * vn(4.3 * q + 9.1);
}

float luma(vec3 x) {
    return dot(x, vec3(0.3, 0.55, 0.15));
}

// Smoothstep that also runs downhill (edge0 above edge1).
float ramp(float e0, float e1, float x) {
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec3 sa(vec2 t) {
    t = clamp(t, 0.001, 0.999);
    if (uFlip.x > 0.5) t.y = 1.0 - t.y;
    return texture(A, t).rgb;
}

vec3 sb(vec2 t) {
    t = clamp(t, 0.001, 0.999);
    if (uFlip.y > 0.5) t.y = 1.0 - t.y;
    return texture(B, t).rgb;
}

// Centred, aspect-corrected coordinates back to texture space.
vec2 tx(vec2 c, float asp) {
    return vec2(c.x / asp, c.y) + 0.5;
}

vec2 rotate(vec2 c, float a) {
    float s = sin(a), k = cos(a);
    return vec2(c.x * k - c.y * s, c.x * s + c.y * k);
}

vec3 zoom(vec2 c, float asp, float p, float e, float bell, float j) {
    float za = 1.0 + 8.0 * pow(p, 2.2);
    float zb = mix(0.55, 1.0, e);
    vec3 a = vec3(0.0), b = vec3(0.0);
    for (int i = min(F, 0); i < 10; i++) {
        float k = 1.0 - (float(i) + j) * 0.045 * bell;
        a += sa(tx(c * k / za, asp));
        b += sb(tx(c * k / zb, asp));
    }
    a /= 10.0;
    b /= 10.0;
    float r = length(c);
    float hole = 1.25 * pow(p, 1.4);
    float edge = (fbm(5.0 * c + 0.7 * uTime) - 0.5) * 0.18;
    float m = ramp(hole - 0.02, hole - 0.25, r + edge);
    float rim = ramp(0.12, 0.0, abs(r + edge - hole + 0.1));
    return mix(a, b, max(m, smoothstep(0.75, 1.0, p))) + PINK * 0.25 * bell * rim;
}

vec3 warp(vec2 c, float asp, float p, float e, float bell) {
    vec2 q = 2.2 * c + vec2(0.0, 0.3 * uTime);
    vec2 f = vec2(fbm(q), fbm(q + 5.2)) - 0.5;
    vec2 off = vec2(f.y, -f.x) * 0.35 * bell;
    vec3 a = sa(tx(c + off * (1.0 + p), asp));
    vec3 b = sb(tx(c - off * (2.0 - p), asp));
    float m = smoothstep(0.0, 0.25, 1.5 * e - 0.25 + (fbm(1.7 * q + 11.0) - 0.5) * 0.8);
    return mix(a, b, m);
}

vec3 iris(vec2 c, float asp, float e, float bell) {
    float r = length(c);
    float d = r - 1.15 * pow(e, 1.2);
    float rim = exp(-260.0 * d * d) * bell;
    vec2 dir = c / max(r, 0.0001);
    vec2 cb = c * mix(1.25, 1.0, e) - dir * rim * 0.05;
    vec3 a = sa(tx(c + dir * rim * 0.04, asp));
    vec3 b = vec3(sb(tx(cb + dir * rim * 0.012, asp)).r, sb(tx(cb, asp)).g, sb(tx(cb - dir * rim * 0.012, asp)).b);
    float angle = r > 0.0001 ? atan(c.y, c.x) : 0.0;
    vec3 glow = mix(SKY, PINK, 0.5 + 0.5 * sin(3.0 * angle + 2.0 * uTime));
    return mix(a, b, ramp(0.01, -0.01, d)) + glow * rim * 0.45;
}

vec3 spin(vec2 c, float asp, float p, float e, float bell, float j) {
    float aa = 1.2 * e, ab = 1.2 * (e - 1.0);
    float za = 1.0 + 1.6 * e * e, zb = 1.0 + 1.2 * (1.0 - e) * (1.0 - e);
    vec3 a = vec3(0.0), b = vec3(0.0);
    for (int i = min(F, 0); i < 8; i++) {
        float w = 0.35 * bell * ((float(i) + j) / 8.0 - 0.5);
        a += sa(tx(rotate(c, aa + w) / za, asp));
        b += sb(tx(rotate(c, ab + w) / zb, asp));
    }
    return mix(a / 8.0, b / 8.0, smoothstep(0.3, 0.7, p));
}

vec3 noisy_mix(vec2 uv, vec2 c, float e, float bell) {
    vec3 a = sa(uv), b = sb(uv);
    float key = 0.55 * (1.0 - luma(a)) + 0.25 * luma(b) + 0.35 * (fbm(4.0 * c + 0.4 * uTime) - 0.5);
    float th = 1.15 - 1.5 * e;
    float m = ramp(th + 0.08, th - 0.08, key);
    float s = 14.0 * (key - th);
    float seam = exp(-s * s) * bell;
    return mix(a, b, 1.0 - m) + mix(PEACH, SKY, uv.x) * seam * 0.35;
}

void main() {
    vec2 uv = gl_FragCoord.xy / R;
    float asp = R.x / R.y;
    float p = clamp(uP, 0.0, 1.0);
    float e = p * p * (3.0 - 2.0 * p);
    float bell = sin(PI * p);
    vec2 c = vec2((uv.x - 0.5) * asp, uv.y - 0.5);
    float j = h(gl_FragCoord.xy + 61.0 * fract(uTime));
    vec3 colour;
    if (uKind == 3) colour = zoom(c, asp, p, e, bell, j);
    else if (uKind == 2) colour = warp(c, asp, p, e, bell);
    else if (uKind == 4) colour = iris(c, asp, e, bell);
    else if (uKind == 6) colour = p < 0.5 ? sa(uv) : sb(uv);
    else if (uKind == 5) colour = spin(c, asp, p, e, bell, j);
    else colour = noisy_mix(uv, c, e, bell);
    o = vec4(colour, 1.0);
}
