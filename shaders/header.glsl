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
