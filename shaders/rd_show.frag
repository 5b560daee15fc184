#version 330 core
#include "header.glsl"
// Reaction-diffusion picture: B shaded as a lit relief in shifting pastels over a dark ground, with a soft
// rose halo where the pattern is still growing.

const vec3 LIGHT = vec3(-0.5, 0.6, 0.65);  // normalised where used

float b_at(vec2 p) {
    return state_at(p).g;
}

void main() {
    vec2 uv = centred_uv();
    vec2 p = gl_FragCoord.xy / R * vec2(textureSize(P, 0));
    float b = b_at(p);
    float bx = b_at(p + vec2(1.0, 0.0)) - b;
    float by = b_at(p + vec2(0.0, 1.0)) - b;
    vec3 n = normalize(vec3(-6.0 * bx, -6.0 * by, 1.0));
    vec3 l = normalize(LIGHT);
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(n, normalize(l + vec3(0.0, 0.0, 1.0))), 0.0), 18.0);
    float h = smoothstep(0.08, 0.32, b);
    vec3 tint = pastel(0.22 * uv.x - 0.18 * uv.y + 0.025 * T + 0.6 * b);
    vec3 ground = mix(INK, LILAC, 0.10 + 0.05 * uv.y);
    vec3 colour = mix(ground, tint * (0.55 + 0.55 * diffuse), h);
    colour += PAPER * specular * 0.35 * h;
    colour += ROSE * 0.10 * smoothstep(0.02, 0.1, b) * (1.0 - h);
    colour += tint * 0.12 * M.y * h;
    colour *= 1.0 - 0.3 * dot(uv, uv);
    o = vec4(grain(colour), 1.0);
}
