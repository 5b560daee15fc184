#version 330 core
#include "header.glsl"
// Kaleidoscope picture: the feedback state with a soft glow, exposed over a dark lilac background.

// The state at this pixel's place, in state texels.
vec2 state_position() {
    return gl_FragCoord.xy / R * vec2(textureSize(P, 0));
}

// The mean of four samples 2.5 state texels away along x and y.
vec3 glow(vec2 p) {
    vec3 sum = state_at(p + vec2(2.5, 0.0)).rgb + state_at(p - vec2(2.5, 0.0)).rgb;
    sum += state_at(p + vec2(0.0, 2.5)).rgb + state_at(p - vec2(0.0, 2.5)).rgb;
    return 0.25 * sum;
}

vec3 background(vec2 uv) {
    return mix(INK, mix(INK, LILAC, 0.3), falloff(0.9, length(uv)));
}

void main() {
    vec2 uv = centred_uv();
    vec2 p = state_position();
    vec3 c = state_at(p).rgb;
    c += 0.4 * glow(p);
    vec3 colour = background(uv) + 1.0 - exp(-1.1 * c);
    colour *= 1.0 - 0.3 * dot(uv, uv);
    o = vec4(grain(min(colour, PAPER + 0.03)), 1.0);
}
