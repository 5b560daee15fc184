#version 330 core
#include "header.glsl"
// Voxel picture: the low-resolution state scaled up by nearest texel; when each state row covers three
// output rows or more, its edges are darkened a little like the lines of an old monitor.

void main() {
    ivec2 size = textureSize(P, 0);
    vec2 p = gl_FragCoord.xy / R * vec2(size);
    vec3 c = texelFetch(P, clamp(ivec2(p), ivec2(0), size - 1), 0).rgb;
    if (R.y >= 3.0 * float(size.y)) {
        float l = fract(p.y);
        c *= 0.9 + 0.1 * smoothstep(0.0, 0.35, l) * (1.0 - smoothstep(0.65, 1.0, l));
    }
    o = vec4(c, 1.0);
}
