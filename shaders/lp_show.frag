#version 330 core
#include "header.glsl"
// Light painting picture: the trails with a wide glow from twelve samples on a golden-angle spiral,
// exposed over a dark background that brightens towards the top; the bar hit opens the exposure.

const int GLOW_SAMPLES = 12;
const float GOLDEN_ANGLE = 2.39996;

vec2 state_position() {
    return gl_FragCoord.xy / R * vec2(textureSize(P, 0));
}

// The mean of twelve samples on a spiral reaching out to 3.6 % of the state height.
vec3 glow(vec2 p) {
    float step_size = 0.003 * float(textureSize(P, 0).y);
    vec3 sum = vec3(0.0);
    for (int i = min(F, 0); i < GLOW_SAMPLES; ++i) {
        float a = GOLDEN_ANGLE * float(i);
        sum += state_at(p + vec2(cos(a), sin(a)) * (1.0 + float(i)) * step_size).rgb;
    }
    return sum / float(GLOW_SAMPLES);
}

vec3 background(vec2 uv) {
    return mix(INK, mix(INK, LILAC, 0.25), smoothstep(-0.7, 0.7, uv.y)) * (1.0 - 0.35 * dot(uv, uv));
}

void main() {
    vec2 uv = centred_uv();
    vec2 p = state_position();
    vec3 c = state_at(p).rgb + 2.2 * glow(p);
    vec3 colour = background(uv) + 1.0 - exp(-c * (1.2 + 0.5 * M.z));
    o = vec4(grain(min(colour, PAPER + 0.03)), 1.0);
}
