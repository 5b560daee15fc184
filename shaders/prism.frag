#version 330 core
// Risograph print of the prism scene: the ink texture holds rose (R), blue (G) and key (B) densities;
// rose and blue are screened into round halftone dots, the key is laid down solid, all on grainy paper.
uniform sampler2D uD;   // ink densities, uploaded top row first
uniform vec2 R;         // render target size in pixels
uniform vec2 uMis;      // plate misregistration in ink texels
uniform float uSnare;   // snare pulse (the misregistration already carries it)
out vec4 fragColor;

const vec2 INK_SIZE = vec2(640.0, 360.0);
const vec3 PAPER = vec3(0.969, 0.941, 0.902);
const vec3 ROSE_INK = vec3(1.0, 0.62, 0.76);
const vec3 BLUE_INK = vec3(0.58, 0.77, 1.0);
const vec3 KEY_INK = vec3(0.169, 0.145, 0.251);
const vec2 ROSE_OFFSET = vec2(1.2, -0.6);
const vec2 BLUE_OFFSET = vec2(-0.8, 0.9);
const float CELL = 4.6;
const float ROSE_ANGLE = 0.26;
const float BLUE_ANGLE = 1.31;

// One ink channel at q (y up), flipped onto the top-first upload.
vec4 ink_at(vec2 q) {
    return texture(uD, vec2(q.x, 1.0 - q.y));
}

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

// Value noise over hash at the integer corners, smoothstep weights.
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

mat2 rot(float a) {
    return mat2(cos(a), -sin(a), sin(a), cos(a));
}

// Coverage of a round halftone dot of density d in a screen of the given angle and cell size.
// No ink prints no dot at all.
float screen(vec2 p, float angle, float cell, float d) {
    if (d <= 0.0) return 0.0;
    vec2 q = rot(angle) * p / cell;
    vec2 f = fract(q) - 0.5;
    float r = 0.66 * sqrt(clamp(d, 0.0, 1.0));
    return 1.0 - smoothstep(r - 0.07, r + 0.07, length(f));
}

float paper_grain(vec2 px) {
    return 0.955 + 0.045 * hash(floor(px)) + 0.02 * (vnoise(px * vec2(0.6, 0.05)) - 0.5);
}

void main() {
    vec2 uv = gl_FragCoord.xy / R;
    vec2 px = uv * INK_SIZE;
    vec2 texel = 1.0 / INK_SIZE;
    float rose = ink_at(uv + (ROSE_OFFSET + uMis) * texel).r;
    float blue = ink_at(uv + (BLUE_OFFSET - 0.7 * uMis) * texel).g;
    float key = ink_at(uv).b;
    float blotch = 0.86 + 0.14 * vnoise(0.02 * px + 3.0);
    float rose_dots = screen(px, ROSE_ANGLE, CELL, rose * blotch);
    float blue_dots = screen(px + 1.3, BLUE_ANGLE, CELL, blue * blotch);
    float k = smoothstep(0.35, 0.65, key);
    vec3 colour = PAPER * paper_grain(px);
    colour *= mix(vec3(1.0), ROSE_INK, 0.92 * rose_dots);
    colour *= mix(vec3(1.0), BLUE_INK, 0.9 * blue_dots);
    colour = mix(colour, KEY_INK, 0.92 * k);
    fragColor = vec4(colour, 1.0);
}
