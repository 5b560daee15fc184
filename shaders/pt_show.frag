#version 330 core
#include "header.glsl"
// Path tracer picture: the accumulation exposed with the kick and the bar hit, tone-mapped and gamma-encoded.

void main() {
    ivec2 top = textureSize(P, 0) - 1;
    vec3 c = texelFetch(P, clamp(ivec2(gl_FragCoord.xy), ivec2(0), top), 0).rgb;
    c *= 1.15 + 0.35 * M.y + 0.6 * M.z;
    c = c / (1.0 + c);
    o = vec4(grain(pow(c, vec3(1.0 / 2.2))), 1.0);
}
