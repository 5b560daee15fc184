#version 330 core
#include "header.glsl"
// Light painting, one step: the previous frame slightly swirled and faded, and eight lights drawing their
// trails from where they were one and a half steps ago to where they are now.

const float KEEP = 0.984;
const float LIMIT = 6.0;
const int LIGHTS = 8;

vec3 light_colour(int i) {
    if (i == 0) return ROSE;
    if (i == 1) return SKY;
    if (i == 2) return MINT;
    if (i == 3) return BUTTER;
    if (i == 4) return LILAC;
    if (i == 5) return PEACH;
    if (i == 6) return PINK;
    return BLUE;
}

// Where light i is at time t: an orbit of changing radius, stretched wide, odd lights turning the other way.
vec2 light_position(int i, float t) {
    float fi = float(i);
    float r = 0.16 + 0.26 * (0.5 + 0.5 * sin(t * (0.23 + 0.05 * fi) + fi));
    float turn = (i - 2 * (i / 2)) == 0 ? 1.0 : -1.0;
    float a = t * (0.55 + 0.11 * fi) * turn + 0.785 * fi;
    return vec2(1.7 * r * cos(a) + 0.25 * sin(0.31 * t + fi), r * sin(a) + 0.08 * sin(0.7 * t + 2.0 * fi));
}

// Distance from p to the segment from a to b.
float segment_distance(vec2 p, vec2 a, vec2 b) {
    vec2 ab = b - a;
    float h = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
    return length(p - a - h * ab);
}

// The previous frame, swirled a little and faded.
vec3 feedback(vec2 uv) {
    vec2 q = rot(0.0016) * uv * 0.9975 + 0.0005 * vec2(sin(7.0 * uv.y + 0.7 * T), cos(6.0 * uv.x - 0.6 * T));
    return state_at(q * R.y + 0.5 * R).rgb * KEEP;
}

// The trails of this step: a bright core and a wider soft edge, both swelling with the kick.
vec3 trails(vec2 uv) {
    float w = 0.0065 * (1.0 + 1.2 * M.y);
    vec3 sum = vec3(0.0);
    for (int i = min(F, 0); i < LIGHTS; ++i) {
        float d = segment_distance(uv, light_position(i, T - 1.5 * D), light_position(i, T));
        sum += light_colour(i) * (0.55 * falloff(w, d) + 0.12 * falloff(4.0 * w, d));
    }
    return sum * (1.0 + M.y);
}

void main() {
    if (F == 0) {
        o = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 uv = centred_uv();
    o = vec4(min(feedback(uv) + trails(uv), vec3(LIMIT)), 1.0);
}
