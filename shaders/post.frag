#version 330 core
// The post pass: the frame's picture letterboxed into the output with the music's accents (mirror, punch,
// shake, glitch, colour split, invert, flash, scanlines, vignette, grain, fade) and the overlay on top.
uniform sampler2D S;      // the frame's picture
uniform sampler2D X;      // the overlay: premultiplied colour, stored top row first
uniform vec2 R;           // size of the picture rectangle
uniform vec2 uOff;        // its origin in the output
uniform vec2 uSrcScale;   // factor on source texture coordinates
uniform float uFlipY;     // 1 when the picture is a canvas stored top row first
uniform float uTime;      // seconds: the kaleidoscope turn and the grain pattern
uniform float uPunch;     // zoom into the centre by 1 - punch
uniform float uRGB;       // radial split of red and blue
uniform float uGlitch;    // glitch strength 0..1
uniform float uSeed;      // glitch pattern seed (a new pattern when floor(15 seed) changes)
uniform float uInv;       // blend towards the pastel inverse
uniform float uFlash;     // blend towards the flash colour
uniform vec3 uFlashC;     // the flash colour
uniform float uFade;      // blend towards dark ink
uniform float uScan;      // scanline depth
uniform float uHat;       // extra grain
uniform vec2 uShake;      // picture offset in picture units
uniform int uMirror;      // 0 none, 1 left-right, 2 both axes, 3 six-fold kaleidoscope
out vec4 o;

const float PI = 3.14159265;
const vec3 INK = vec3(0.110, 0.094, 0.188);
const vec3 PAPER = vec3(0.969, 0.941, 0.902);
const float SECTOR = PI / 3.0;

float h(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

// Picture-centred coordinates folded by the mirror mode.
vec2 mirrored(vec2 c, float asp) {
    if (uMirror == 1) return vec2(-abs(c.x), c.y);
    if (uMirror == 2) return -abs(c);
    if (uMirror != 3) return c;
    vec2 q = vec2(c.x * asp, c.y);
    float r = length(q);
    float a = mod(atan(q.y, q.x) + 0.2 * uTime, SECTOR);
    a = abs(a - 0.5 * SECTOR);
    q = r * vec2(cos(a), sin(a));
    return vec2(q.x / asp, q.y) * 0.9;
}

vec3 source(vec2 c) {
    vec2 t = clamp(c + 0.5, 0.0005, 0.9995);
    if (uFlipY > 0.5) t.y = 1.0 - t.y;
    return texture(S, t * uSrcScale).rgb;
}

// Snaps c to the centres of a mosaic of cells (asp, 1) * n.
vec2 mosaic(vec2 c, float asp, float n) {
    vec2 g = vec2(asp, 1.0) * n;
    return (floor((c + 0.5) * g) + 0.5) / g - 0.5;
}

float interleaved_noise(vec2 p) {
    return fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715))));
}

void main() {
    vec2 fc = gl_FragCoord.xy - uOff;
    vec2 uv = fc / R;
    float asp = R.x / R.y;
    vec2 c = mirrored(uv - 0.5, asp);
    c = c * (1.0 - uPunch) + uShake;

    // Glitch: sliding slices, shifted blocks, now and then a mosaic.
    float fr = floor(15.0 * uSeed);
    float row = floor(18.0 * uv.y + 4.0 * h(vec2(floor(uSeed), 3.0)));
    float gs = step(1.0 - 0.55 * uGlitch, h(vec2(row, fr)));
    c.x += gs * (h(vec2(row, fr + 7.0)) - 0.5) * 0.25 * uGlitch;
    vec2 cell = floor(uv * vec2(16.0, 9.0));
    float bk = step(1.0 - 0.3 * uGlitch, h(cell + 1.7 * fr));
    c += bk * (vec2(h(cell + fr), h(cell - fr)) - 0.5) * 0.14 * uGlitch;
    if (uGlitch > 0.7 && h(vec2(fr, 9.0)) > 0.55) c = mosaic(c, asp, 24.0 + 40.0 * h(vec2(fr, 2.0)));

    vec2 d = c * (uRGB + 0.02 * gs) + vec2(0.025 * bk * uGlitch, 0.0);
    vec3 colour = vec3(source(c + d).r, source(c).g, source(c - d).b);
    if (bk > 0.5 && h(cell + fr + 3.0) > 0.5) colour = colour.brg;
    if (h(vec2(floor(fc.y / 3.0), fr)) >= 0.985 - 0.06 * uGlitch) colour = mix(colour, PAPER, 0.55 * uGlitch);

    colour = mix(colour, PAPER + INK - colour, uInv);
    vec4 overlay = texture(X, vec2(uv.x, 1.0 - uv.y));
    colour = colour * (1.0 - overlay.a) + overlay.rgb;
    colour = mix(colour, uFlashC, uFlash);
    colour *= 1.0 - 0.22 * uScan * (0.5 + 0.5 * sin(fc.y * PI / 2.0));
    vec2 v = uv - 0.5;
    colour *= 1.0 - 0.56 * dot(v, v);
    float n = interleaved_noise(fc + floor(60.0 * uTime) * vec2(17.0, 31.0));
    colour += (n - 0.5) * (0.025 + 0.03 * uHat);
    colour = mix(colour, 0.55 * INK, uFade);
    o = vec4(colour, 1.0);
}
