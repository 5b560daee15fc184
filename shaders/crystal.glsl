// The kaleidoscopic crystal shared by kifs, vantora and kifsin: its five forms, the rubber jolt,
// the folded distance, the kifs camera and the kifs look. Included after header.glsl.

const int KIFS_FOLDS = 8;
const float KIFS_FORM_SECONDS = 6.5;
const int KIFS_FORMS = 5;
const vec3 KIFS_LIGHT = vec3(0.6, 0.8, 0.45);
const float KIFS_FOCAL = 2.0;
const int KIFS_STEPS = 140;
const float KIFS_FAR = 18.0;
const int KIFS_SHADOW_STEPS = 28;

struct kifs_form {
    vec3 offset;
    float scale;
    float angle1, angle2;
    float twist;
    mat2 fold1, fold2;        // the turns of the fold angles
    mat2 spin_xz, spin_xy;    // the slow turn of the whole crystal
};

// Fills in the turn matrices of the form at time t (once per pixel, not per evaluation).
kifs_form kifs_turns(kifs_form f, float t) {
    f.fold1 = rot(f.angle1);
    f.fold2 = rot(f.angle2);
    f.spin_xz = rot(0.32 * t);
    f.spin_xy = rot(0.17 * t + 0.6 * sin(0.13 * t));
    return f;
}

// Keyframe k of the five: offset, scale 2, the two fold angles; no twist (turn matrices not filled in).
kifs_form kifs_keyframe(int k) {
    kifs_form f;
    f.scale = 2.0;
    f.twist = 0.0;
    if (k == 0) { f.offset = vec3(1.6, 1.1, 0.9); f.angle1 = 0.25; f.angle2 = 0.15; }
    else if (k == 1) { f.offset = vec3(1.4, 1.25, 1.0); f.angle1 = 0.35; f.angle2 = 0.05; }
    else if (k == 2) { f.offset = vec3(1.75, 0.95, 0.8); f.angle1 = 0.1; f.angle2 = 0.25; }
    else if (k == 3) { f.offset = vec3(1.6, 1.1, 0.6); f.angle1 = 0.45; f.angle2 = 0.2; }
    else { f.offset = vec3(1.5, 1.0, 1.1); f.angle1 = 0.2; f.angle2 = -0.1; }
    return f;
}

// How far the form at time t has turned into the next one: e, eased twice, 0 while it holds.
float kifs_morph(float t) {
    float e = smoothstep(0.3, 1.0, fract(t / KIFS_FORM_SECONDS));
    return e * e * (3.0 - 2.0 * e);
}

// The form at time t: each keyframe held, then turned into the next with a bulge and a twist whose
// sign alternates from form to form.
kifs_form kifs_form_at(float t) {
    float ph = t / KIFS_FORM_SECONDS;
    int k = int(mod(floor(ph), float(KIFS_FORMS)));
    kifs_form a = kifs_keyframe(k);
    kifs_form b = kifs_keyframe(int(mod(float(k + 1), float(KIFS_FORMS))));
    float e = kifs_morph(t);
    float w = sin(PI * e);
    kifs_form f;
    f.offset = mix(a.offset, b.offset, e);
    f.scale = a.scale + 0.04 * w;
    f.angle1 = mix(a.angle1, b.angle1, e) + 0.08 * sin(0.7 * t);
    f.angle2 = mix(a.angle2, b.angle2, e) + 0.12 * w;
    f.twist = 0.6 * w * (mod(float(k), 2.0) < 0.5 ? 1.0 : -1.0);
    return kifs_turns(f, t);
}

// The springy rubber bend: a slow swing plus a jolt on every beat.
float kifs_rubber(float t, vec4 m) {
    float fb = fract(m.x);
    return 0.75 * sin(0.8 * t) + 0.55 * exp(-4.5 * fb) * sin(19.0 * fb) * (0.6 + 0.4 * m.y);
}

// The crystal's slow turn and the bend about z by bend * 0.35 radians per unit.
vec3 kifs_turn(vec3 p, kifs_form f, float bend) {
    p.xz = f.spin_xz * p.xz;
    p.xy = f.spin_xy * p.xy;
    p.xy = rot(bend * 0.35 * p.z) * p.xy;
    return p;
}

// Distance to the unit box.
float kifs_box(vec3 p) {
    vec3 q = abs(p) - 1.0;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}

// The folded crystal at p (already turned); trap is the smallest |p| met on the way in.
float kifs_crystal(vec3 p, kifs_form f, out float trap) {
    trap = 1e9;
    for (int i = min(F, 0); i < KIFS_FOLDS; ++i) {
        p = abs(p);
        if (p.x < p.y) p.xy = p.yx;
        if (p.x < p.z) p.xz = p.zx;
        if (p.y < p.z) p.yz = p.zy;
        p.xy = f.fold1 * p.xy;
        p.yz = f.fold2 * p.yz;
        p = p * f.scale - f.offset * (f.scale - 1.0);
        trap = min(trap, length(p));
    }
    return 0.8 * kifs_box(p) / pow(f.scale, float(KIFS_FOLDS));
}

// The kifs scene at p: the turned and bent crystal, its distance shortened where it bends.
float kifs_scene(vec3 p, kifs_form f, float rb, out float trap) {
    float bend = f.twist + rb;
    return kifs_crystal(kifs_turn(p, f, bend), f, trap) / (1.0 + 0.5 * abs(bend));
}

// The kifs camera position at time t with the kick pulling it in.
vec3 kifs_eye(float t, float kick) {
    vec3 eye = vec3(0.0, 0.8 * sin(0.09 * t), 9.8 - 1.3 * sin(0.21 * t) - 0.35 * kick);
    eye.xz = rot(0.6 * sin(0.11 * t)) * eye.xz;
    return eye;
}

// The backdrop: ink below rising to a lilac haze that the bar hit brightens.
vec3 kifs_background(vec2 uv, vec4 m) {
    return mix(INK, mix(INK, LILAC, 0.35 + 0.25 * m.z), smoothstep(-0.6, 0.8, uv.y));
}

// The lit crystal surface of the given base colour under the light from direction l (unit).
vec3 kifs_surface(vec3 base, vec3 n, vec3 ray, vec3 l, float shadow, float occlusion, vec4 m) {
    float diffuse = max(dot(n, l), 0.0) * shadow;
    float specular = pow(max(dot(reflect(ray, n), l), 0.0), 24.0);
    float fresnel = pow(1.0 - max(dot(n, -ray), 0.0), 3.0);
    return base * (0.30 + 0.80 * diffuse * vec3(1.0, 0.96, 0.9)) * (0.45 + 0.55 * occlusion)
         + SKY * 0.10 * (0.5 + 0.5 * n.y) * occlusion
         + PAPER * specular * 0.55 * diffuse
         + ROSE * fresnel * (0.45 + 0.6 * m.y) * occlusion;
}

// The crystal's colour from its orbit trap, height and the form phase.
vec3 kifs_base(float trap, vec3 p, float t) {
    return pastel(0.45 * trap + 0.12 * p.y + 0.19 * t / KIFS_FORM_SECONDS);
}

// Fog towards the background around distance centre.
vec3 kifs_fog(vec3 c, vec3 background, float t, float centre) {
    float d = t - centre;
    return mix(c, background, 1.0 - exp(-0.004 * d * d));
}

// The glow of the march: stronger the more steps the ray took.
vec3 kifs_glow(int steps, int limit, vec4 m) {
    float s = float(steps) / float(limit);
    return ROSE * (0.22 + 0.2 * m.z) * s * s;
}
