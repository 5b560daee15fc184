// The score of GRIM OPAL: F minor at 139.995 BPM, arranged to the sections of the show.
// Harmony: a four-bar loop Fm - Db - Ab - Eb, lifted to Bbm - C at the end of the phrases that lead
// somewhere. Every bar, every beat and every stroke is placed on the tempo grid of synth.h.
#include <cmath>
#include <vector>

#include "instruments.h"
#include "synth.h"

namespace synth {

// Sections by their first bar; the intro starts before the first downbeat.
enum { INTRO, GROOVE, BREAK, DROP1, MELODY, BUILD, DROP2, WIND, OUTRO, SECTION_COUNT };
// Starts must stay in ascending order, because section_at keeps the last one that is not after the
// bar. A section runs up to the next start, so GROOVE covers bars 7 to 22.
static const double SECTION_BAR[SECTION_COUNT] = {-0.862, 7, 23, 35, 63, 73, 75, 101, 103};
// build_duck, drums and pads all read this table through section_has_kick, which keeps the kicks,
// the dips they cause and the pads' ducking in step.
static const bool SECTION_KICK[SECTION_COUNT] = {false, true, true, true, true, false, true, true, false};
static const int LAST_BAR = 111;   // the show ends in bar 111 (193 s)
static const int VOICE_BAR = 30;   // the show's voice cue: the break makes room for it over two bars

// pads drops its level and arpeggio falls silent for these two bars, 30 and 31.
static bool under_the_voice(int bar) { return bar == VOICE_BAR || bar == VOICE_BAR + 1; }

// The accented snare strokes, as show times in seconds.
static const double SNARE_TIMES[54] = {
    12.2079, 13.9262, 15.6444, 18.2161, 20.7819, 22.4943, 25.0659, 27.6434, 32.7866, 35.3524, 37.9298,
    39.6423, 48.2104, 49.0696, 52.5003, 53.3362, 54.1896, 56.7902, 62.7868, 66.2175, 69.6424, 71.3549,
    73.0732, 74.7857, 79.9289, 81.6414, 88.5029, 98.7835, 100.5018, 102.2142, 109.0699, 115.0723, 117.6497,
    121.0746, 124.4938, 126.2121, 129.6486, 131.3553, 138.2168, 139.9293, 141.6417, 143.3600, 151.9282,
    153.6464, 155.3589, 157.0714, 165.6454, 167.3578, 169.0703, 170.7828, 171.6419, 172.5010, 173.3602,
    174.2135};

// Takes fractional bars as well, so drums can pass in a time converted to bars. The small
// tolerance puts a value that rounding left just under a boundary into the new section. Anything
// before the first start counts as INTRO.
int section_at(double bar)
{
    int s = 0;
    for (int i = 0; i < SECTION_COUNT; i++)
        if (SECTION_BAR[i] <= bar + 1e-9) s = i;
    return s;
}

// The range test comes before the lookup, so a section number outside the table gives false
// instead of reading past it.
bool section_has_kick(int section) { return section >= 0 && section < SECTION_COUNT && SECTION_KICK[section]; }

// Chords: root as a bass note (MIDI, 28..39) and a minor or major triad.
enum { FM, DB, AB, EB, BBM, CMAJ };
struct chord {
    int bass;
    bool minor;
};
// Rows follow the order of the chord enum, which is used directly as the index.
static const chord CHORDS[6] = {{29, true}, {37, false}, {32, false}, {39, false}, {34, true}, {36, false}};

// Outside the intro the loop restarts with each section, since pos counts from the section's first
// bar. In GROOVE, bars 21 and 22 are pos 14 and 15 and give BBM and CMAJ, leading into the break.
static int chord_at(int bar)
{
    static const int loop[4] = {FM, DB, AB, EB};
    if (bar < 7) {
        static const int intro[8] = {FM, FM, DB, AB, EB, FM, DB, CMAJ};   // bars -1..6
        // The table starts at bar -1, hence the offset of one; earlier bars are held at the first
        // entry, and bar 6 reads the last.
        return intro[bar < -1 ? 0 : bar + 1];
    }
    int s = section_at(bar);
    int pos = bar - (int)SECTION_BAR[s];
    switch (s) {
    case GROOVE: return pos >= 14 ? (pos == 14 ? BBM : CMAJ) : loop[pos % 4];
    case BREAK: return pos >= 10 ? (pos == 10 ? BBM : CMAJ) : loop[pos % 4];
    case DROP1:
    case DROP2:
        // Only the first three eight-bar phrases of a drop lift. DROP1 has 28 bars, so its pos 24
        // to 27 go once round the plain loop.
        if (pos < 24 && pos % 8 >= 6) return pos % 8 == 6 ? BBM : CMAJ;
        return loop[pos % 4];
    case BUILD: return pos == 0 ? BBM : CMAJ;
    case WIND: return pos == 0 ? AB : EB;
    case OUTRO: return pos >= 4 ? FM : loop[pos % 4];
    default: return loop[pos % 4];
    }
}

// The three chord tones (pitch classes as MIDI offsets from the bass note).
static void chord_tones(int c, int out[3])
{
    out[0] = 0;
    out[1] = CHORDS[c].minor ? 3 : 4;
    out[2] = 7;
}

// The melody: eight bars over Fm Db Ab Eb Fm Db Bbm C, and two closing bars for Ab Eb (bars 8, 9).
struct melody_note {
    // beat is the start within the bar and beats the length, both in quarter notes. The notes of
    // each THEME row follow one another without gaps and add up to four beats.
    double beat, beats;
    int note;
};
static const std::vector<melody_note> THEME[10] = {
    {{0, 1.5, 72}, {1.5, 0.5, 68}, {2, 1, 72}, {3, 1, 75}},
    {{0, 1.5, 77}, {1.5, 0.5, 75}, {2, 1, 73}, {3, 1, 72}},
    {{0, 1.5, 72}, {1.5, 0.5, 70}, {2, 1.5, 68}, {3.5, 0.5, 72}},
    {{0, 2, 70}, {2, 1, 67}, {3, 1, 70}},
    {{0, 1.5, 72}, {1.5, 0.5, 68}, {2, 1, 72}, {3, 1, 77}},
    {{0, 1.5, 80}, {1.5, 0.5, 79}, {2, 1, 77}, {3, 1, 75}},
    {{0, 1, 77}, {1, 1, 73}, {2, 1.5, 70}, {3.5, 0.5, 73}},
    {{0, 1.5, 76}, {1.5, 0.5, 77}, {2, 2, 79}},
    {{0, 1.5, 75}, {1.5, 0.5, 72}, {2, 1, 68}, {3, 1, 72}},
    {{0, 3, 70}, {3, 1, 67}},
};

// Which melody bar plays at a bar of the show, or -1.
static int melody_bar_at(int bar, int* section_out)
{
    // The caller gets the section back as well, because melody picks the instrument and octave
    // from it.
    int s = section_at(bar);
    *section_out = s;
    int pos = bar - (int)SECTION_BAR[s];
    int c = chord_at(bar);
    bool lifts = s == GROOVE || s == BREAK || s == DROP1 || s == DROP2;
    // Lifted bars are decided from the chord before the position is looked at, so rows 6 and 7
    // sound exactly where chord_at turns to BBM and CMAJ. This also gives the break a melody in
    // its last two bars, 33 and 34, and nowhere else.
    if (lifts && c == BBM) return 6;
    if (lifts && c == CMAJ) return 7;
    switch (s) {
    // The first eight bars of the groove have no melody; it enters at bar 15 with row 0.
    case GROOVE: return pos >= 8 ? (pos - 8) % 4 : -1;
    case DROP1:
    case DROP2: return pos % 8 < 6 ? pos % 8 : (pos % 8 == 6 ? 8 : 9);
    case MELODY: {
        int p = pos % 8;
        // This section never lifts, so its seventh and eighth bars are still Ab and Eb and take
        // rows 8 and 9, written for those chords. Bars 71 and 72 start the theme again.
        return p < 6 ? p : p + 2;
    }
    case OUTRO: {
        static const int phrase[4] = {4, 5, 8, 9};
        return pos < 4 ? phrase[pos] : -1;
    }
    default: return -1;
    }
}

// Renders one instrument note and mixes it at show time `seconds`.
struct player {
    // One scratch buffer serves every note, so a rendered note has to be put before the next
    // instrument call writes over it. The buses are held by reference and must outlive the player.
    buses& b;
    note_buffer scratch;
    std::vector<float> envelope;
    void put(double seconds, int frames, const placement& p) { mix_note(b, frame_at(seconds), scratch.data(), frames, p); }
};

static placement place(float gain, float pan = 0, float reverb = 0, float delay = 0, bool ducked = false)
{
    placement p;
    p.gain = gain;
    p.pan = pan;
    p.reverb = reverb;
    p.delay = delay;
    p.ducked = ducked;
    return p;
}

// The comparison is strict and looks at strokes on both sides of the given time. Claps use a
// window of 0.12 s and the snare roll one of 0.04 s.
static bool near_accent(double seconds, double window)
{
    for (double s : SNARE_TIMES)
        if (std::fabs(s - seconds) < window) return true;
    return false;
}

// Side-chain curve: every kick pulls the ducked instruments down and lets them back within ~0.25 s.
static void build_duck(buses& b)
{
    // A gain of 1 leaves a note unchanged, so stretches without a kick are not ducked.
    b.duck.assign(FRAMES, 1.0f);
    for (int bar = 7; bar <= LAST_BAR; bar++) {
        if (!section_has_kick(section_at(bar))) continue;
        for (int beat = 0; beat < 4; beat++) {
            long long k = frame_at(time_of(bar, beat));
            int length = (int)(0.26 * RATE);
            for (int i = 0; i < length && k + i < FRAMES; i++) {
                float x = (float)i / length;
                // The gain starts at 0.38 on the kick, is 0.845 halfway through the 0.26 s and
                // returns to 1 along a curve that flattens out, so the release ends without a
                // corner.
                float g = 1.0f - 0.62f * (1.0f - x) * (1.0f - x);
                // Keeping the lower value means that overlapping dips would not multiply or cut
                // each other short.
                if (g < b.duck[k + i]) b.duck[k + i] = g;
            }
        }
    }
}

static void drums(player& pl)
{
    static const float KICK_LEVEL[SECTION_COUNT] = {0, 0.95f, 0.85f, 1.0f, 0.88f, 0, 1.0f, 0.9f, 0};
    // One counter runs through accents, claps and roll, so every hit gets its own noise and each
    // render repeats exactly. Adding or removing a hit shifts the seeds, and so the sound, of
    // those after it.
    unsigned seed = 1;
    for (int bar = 7; bar <= LAST_BAR; bar++) {
        int s = section_at(bar);
        if (!section_has_kick(s)) continue;
        for (int beat = 0; beat < 4; beat++) {
            int n = kick(pl.scratch, KICK_LEVEL[s]);
            pl.put(time_of(bar, beat), n, place(0.85f, 0, 0.02f));
        }
    }
    for (double t : SNARE_TIMES) {
        // Turns the stroke's show time back into a fractional bar to find its section; strokes in
        // the intro are played a little softer.
        int s = section_at((t - FIRST_BEAT) / SECONDS_PER_BAR);
        float level = s == INTRO ? 0.85f : 1.0f;
        int n = snare_accent(pl.scratch, level, seed++);
        pl.put(t, n, place(0.8f, 0.05f, 0.22f));
    }
    // Light claps on the backbeats of the driving sections, where no accent falls.
    for (int bar = 7; bar <= LAST_BAR; bar++) {
        int s = section_at(bar);
        if (s != GROOVE && s != DROP1 && s != DROP2) continue;
        for (int beat = 1; beat < 4; beat += 2) {
            double t = time_of(bar, beat);
            if (near_accent(t, 0.12)) continue;
            int n = clap(pl.scratch, 0.5f, seed++);
            pl.put(t, n, place(0.30f, -0.1f, 0.18f));
        }
    }
    // The snare roll of the build: sixteenths, then thirty-seconds, growing, and stopping half a beat
    // before the last accent so that it lands alone.
    for (int step = 0; step < 26; step++) {
        // Beats are counted from bar 73 and run past 4 into bar 74; the last step, 25, falls on
        // beat 6.25.
        double beat = step * 0.25;
        double t = time_of(73, beat);
        // Rises from 0.12 at step 0 to about 0.50 at step 25.
        float level = 0.12f + 0.4f * step / 26.0f;
        if (!near_accent(t, 0.04)) {
            int n = snare_accent(pl.scratch, level, seed++);
            pl.put(t, n, place(0.6f, 0.0f, 0.2f));
        }
        // Steps 20 to 24 get an extra hit half a step later at 80 percent of the level. Step 25 is
        // left out so that nothing sounds after beat 6.25.
        if (step >= 20 && step < 25) {
            double t2 = time_of(73, beat + 0.125);
            if (!near_accent(t2, 0.04)) {
                int n = snare_accent(pl.scratch, level * 0.8f, seed++);
                pl.put(t2, n, place(0.6f, 0.0f, 0.2f));
            }
        }
    }
    // Tom fills at the ends of phrases.
    static const int FILL_BARS[2] = {22, 62};
    for (int bar : FILL_BARS)
        for (int k = 0; k < 5; k++) {
            static const double FILL_BEATS[5] = {2.25, 2.5, 2.75, 3.25, 3.5};   // around the kick on 3
            // Each stroke drops three semitones, from 50 down to 38, while the pan moves evenly
            // from -0.5 to 0.5.
            int n = tom(pl.scratch, 50 - k * 3, 0.55f);
            pl.put(time_of(bar, FILL_BEATS[k]), n, place(0.5f, -0.5f + k * 0.25f, 0.25f));
        }
    // Extra percussion in the peak: a bongo figure.
    static const int BONGO_STEPS[5] = {3, 6, 10, 13, 14};
    for (int bar = 75; bar < 101; bar++)
        for (int k = 0; k < 5; k++) {
            // Hits alternate between 72 and 67 on opposite sides, by their order in the figure and
            // not by their place in the bar.
            int n = bongo(pl.scratch, k % 2 ? 67 : 72, 0.5f);
            pl.put(time_of(bar, BONGO_STEPS[k] * 0.25), n, place(0.28f, k % 2 ? 0.45f : -0.45f, 0.15f));
        }
}

static void cymbals(player& pl)
{
    // Starts far above the seeds that drums reaches, so the two parts do not share any.
    unsigned seed = 5000;
    for (int bar = 5; bar <= LAST_BAR; bar++) {
        int s = section_at(bar);
        float closed_level = 0, open_level = 0, sixteenth_level = 0;
        switch (s) {
        case INTRO: closed_level = bar == 5 ? 0.18f : 0.38f; break;
        case GROOVE: closed_level = 0.7f; sixteenth_level = bar >= 15 ? 0.25f : 0; break;
        case BREAK: closed_level = 0.45f; break;
        case DROP1: open_level = 0.6f; sixteenth_level = 0.35f; break;
        case MELODY: closed_level = 0.4f; break;
        case BUILD: sixteenth_level = 0.2f + 0.25f * (bar - 73); break;
        case DROP2: open_level = 0.65f; sixteenth_level = 0.4f; break;
        default: break;
        }
        for (int step = 0; step < 16; step++) {
            double beat = step * 0.25;
            bool offbeat = step % 4 == 2;
            float level = 0;
            bool open = false;
            if (offbeat && open_level > 0) {
                level = open_level;
                open = true;
            } else if (offbeat) {
                level = closed_level;
            } else if (step % 4 != 0 || s == BUILD) {
                // Odd sixteenths play at 80 percent. The even steps that get here are the beats
                // themselves, which sound only in the build.
                level = sixteenth_level * (step % 2 ? 0.8f : 1.0f);
            }
            if (s == INTRO && !offbeat) level = 0;
            if (level <= 0) continue;
            float pan = (step % 4 == 1 || step % 4 == 3) ? 0.35f : -0.2f;
            // The multiplication wraps, and its top byte, 0 to 255, scales the hit by 0.88 to
            // 1.00. As it depends only on the seed, the variation is the same in every render.
            level *= 0.88f + 0.12f * (float)((seed * 2654435761u) >> 24) / 255.0f;   // a drummer's hand
            int n = open ? hat_open(pl.scratch, pl.envelope, level, seed++)
                         : hat_closed(pl.scratch, pl.envelope, level, seed++);
            placement p = place(0.42f, pan, 0.05f);
            long long start = frame_at(time_of(bar, beat));
            pl.put(time_of(bar, beat), n, p);
            // Adds the envelope to the hat track at the frame where the note was mixed, with the
            // same gain, so the level table follows what is heard. Overlapping hats sum, and
            // frames outside the show are dropped.
            for (int i = 0; i < n && start + i < FRAMES; i++)
                if (start + i >= 0) pl.b.hat[start + i] += pl.envelope[i] * p.gain;
        }
    }
    static const int CRASH_BARS[4] = {7, 35, 63, 75};
    for (int bar : CRASH_BARS) {
        int n = crash(pl.scratch, bar == 63 ? 0.5f : 0.85f, seed++);
        pl.put(time_of(bar), n, place(0.2f, 0, 0.2f));
    }
}

static void transitions(player& pl)
{
    // The pickup swell into the first downbeat, from the very start of the show.
    int n = swell(pl.scratch, FIRST_BEAT, 53, 1);
    pl.put(0.0, n, place(0.22f, 0, 0.4f));
    static const int REVERSE_INTO[3] = {7, 35, 75};
    for (int bar : REVERSE_INTO) {
        // The cymbal starts one bar before its target and is 4 ms short of a bar, so it stops just
        // ahead of the downbeat.
        double length = SECONDS_PER_BAR - 0.004;
        n = reverse_cymbal(pl.scratch, length, bar);
        pl.put(time_of(bar) - SECONDS_PER_BAR, n, place(0.22f, 0, 0.1f));
    }
    struct sweep { int bar, bars; float level; };
    // Each riser lasts two bars and ends where GROOVE, DROP1 or DROP2 begins. The bar number
    // doubles as the seed.
    static const sweep RISERS[3] = {{5, 2, 0.18f}, {33, 2, 0.24f}, {73, 2, 0.28f}};
    for (const sweep& r : RISERS) {
        n = riser(pl.scratch, r.bars * SECONDS_PER_BAR, r.bar);
        pl.put(time_of(r.bar), n, place(r.level, 0, 0.3f, 0.1f));
    }
    // These start on the first bar of BREAK, MELODY and WIND. Adding 100 keeps their seeds apart
    // from those of the risers.
    static const sweep FALLS[3] = {{23, 2, 0.25f}, {63, 2, 0.18f}, {101, 2, 0.28f}};
    for (const sweep& f : FALLS) {
        n = downlifter(pl.scratch, f.bars * SECONDS_PER_BAR, f.bar + 100);
        pl.put(time_of(f.bar), n, place(f.level, 0, 0.35f));
    }
}

static void bass(player& pl)
{
    // Stops at bar 106 because the outro level falls by a quarter of its start each bar, 0.5,
    // 0.375, 0.25, 0.125, and would be zero at 107.
    for (int bar = 7; bar <= 106; bar++) {
        int s = section_at(bar);
        int root = CHORDS[chord_at(bar)].bass;
        if (s == BUILD || s == OUTRO) {
            // Long notes: the break thins out, the build holds, the outro lets go.
            float level = s == OUTRO ? 0.5f * (1.0f - (bar - 103) / 4.0f) : (s == BUILD ? 0.45f : 0.55f);
            int n = sub_bass(pl.scratch, root, SECONDS_PER_BAR * 0.92, level);
            pl.put(time_of(bar), n, place(0.6f, 0, 0, 0, s != OUTRO && s != BUILD));
            continue;
        }
        bool rolling = s == DROP1 || s == DROP2;
        bool thin = s == BREAK;   // the break keeps only a soft sub on the off-beats
        double brightness = s == DROP2 ? 0.8 : s == DROP1 ? 0.6 : s == WIND ? 0.25 : 0.45;
        for (int beat = 0; beat < 4; beat++) {
            // Starts at 1, so no bass note begins on the beat, where the kick is. The drops play
            // all three remaining sixteenths, other sections only the middle one.
            for (int step = 1; step < 4; step++) {
                if (!rolling && step != 2) continue;
                double length = (rolling ? 0.18 : 0.40) * SECONDS_PER_BEAT;
                double t = time_of(bar, beat + step * 0.25);
                float accent = step == 2 ? 1.0f : 0.78f;
                // In the drops, the last sixteenth of the second and fourth beats jumps up an
                // octave. Only the pluck takes the jump; the sub stays on the root.
                int octave = rolling && step == 3 && beat % 2 ? 12 : 0;
                int n = sub_bass(pl.scratch, root, length, (thin ? 0.4f : 0.55f) * accent);
                pl.put(t, n, place(0.6f, 0, 0, 0, true));
                if (thin) continue;
                n = pluck_bass(pl.scratch, root + 12 + octave, length, 0.6f * accent, brightness);
                pl.put(t, n, place(0.32f, 0, 0.02f, 0, true));
            }
        }
    }
}

// Pad voicing: the chord tones placed between MIDI 53 and 65, and the root an octave above.
static int voicing(int c, double notes[4])
{
    // Folding every tone into 53 to 64 keeps neighbouring chords close together, so the root need
    // not be the lowest note. FM gives 53, 56, 60 with 65 on top; EB gives 63, 55, 58 with 75 on
    // top.
    int tones[3];
    chord_tones(c, tones);
    for (int i = 0; i < 3; i++) {
        int n = CHORDS[c].bass + tones[i];
        while (n < 53) n += 12;
        while (n >= 65) n -= 12;
        notes[i] = n;
    }
    int top = CHORDS[c].bass;
    while (top < 65) top += 12;
    notes[3] = top;
    return 4;
}

static void pads(player& pl)
{
    for (int bar = -1; bar <= 107; bar++) {
        int s = section_at(bar < 0 ? -0.5 : bar);
        double notes[4];
        int count = voicing(chord_at(bar), notes);
        double from = 1200, to = 1200;
        float level = 0.5f;
        switch (s) {
        // Each bar ends at the cutoff where the next begins, so the filter opens without steps:
        // 280 to 400 Hz in bar -1, 1120 to 1240 in bar 6. BREAK, BUILD and OUTRO chain their bars
        // in the same way.
        case INTRO: from = 400 + bar * 120; to = from + 120; level = 0.55f; break;
        case GROOVE: from = to = 1300; level = 0.38f; break;
        case BREAK: from = 1500 + (bar - 23) * 180; to = from + 180; level = under_the_voice(bar) ? 0.3f : 0.55f; break;
        case DROP1: from = to = 2300; level = 0.36f; break;
        case MELODY: from = to = 2100; level = 0.55f; break;
        case BUILD: from = 1400 + (bar - 73) * 2500; to = from + 2500; level = 0.62f; break;
        case DROP2: from = to = 2700; level = 0.38f; break;
        case WIND: from = 2000; to = 1200; level = 0.45f; break;
        case OUTRO: from = 1500 - (bar - 103) * 120; to = from - 120; level = 0.55f; break;
        }
        double length = SECONDS_PER_BAR;
        if (bar == 107) length = SECONDS_PER_BAR * 3.2;   // the last chord rings out
        if (bar > 107) continue;
        int n = pad(pl.scratch, notes, count, length, from, to, (unsigned)(bar + 2));
        // Bar -1 begins before the show does, so its pad is placed at time zero.
        double start = bar < 0 ? 0.0 : time_of(bar);
        // Sections with a kick duck the pads and give them the higher gain; without a kick they
        // play steadily at the lower one.
        pl.put(start, n, place(level * (section_has_kick(s) ? 1.7f : 1.2f), 0, 0.45f, 0.0f, section_has_kick(s)));
    }
}

static void arpeggio(player& pl)
{
    // Indexes into the four notes built below: root, third, fifth and the root an octave up.
    static const int PATTERN[16] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 3, 1, 2, 0, 2};
    for (int bar = 7; bar < 101; bar++) {
        int s = section_at(bar);
        float level = 0;
        double cutoff = 2000;
        bool doubled = false;
        switch (s) {
        // The filter opens over the section, from 900 Hz at bar 7 to 2550 Hz at bar 22.
        case GROOVE: level = 0.5f; cutoff = 900 + (bar - 7) * 110; break;
        case BREAK: level = bar >= 27 && !under_the_voice(bar) ? 0.3f : 0; cutoff = 1200; break;
        case DROP1: level = 0.5f; cutoff = 2600; doubled = true; break;
        case MELODY: level = 0.28f; cutoff = 1500; break;
        case BUILD: level = 0.42f; cutoff = 1500 + (bar - 73) * 2000; break;
        case DROP2: level = 0.55f; cutoff = 3200; doubled = true; break;
        default: break;
        }
        if (level <= 0) continue;
        int c = chord_at(bar), tones[3];
        chord_tones(c, tones);
        // Lifts the root into 60 to 71 whatever the chord, so the figure stays in one register: FM
        // starts on 65, CMAJ on 60.
        int base = CHORDS[c].bass;
        while (base < 60) base += 12;
        int notes[4] = {base + tones[0], base + tones[1], base + tones[2], base + 12};
        for (int step = 0; step < 16; step++) {
            double t = time_of(bar, step * 0.25);
            float accent = step % 4 == 0 ? 1.0f : 0.75f;
            int note = notes[PATTERN[step]];
            float pan = (step % 2 ? 0.55f : -0.55f);
            int n = arp_pluck(pl.scratch, note, level * accent, cutoff);
            pl.put(t, n, place(0.48f, pan, 0.12f, 0.25f, true));
            if (doubled) {
                // The drops add a quieter, brighter copy an octave higher on the opposite side of
                // each note.
                n = arp_pluck(pl.scratch, note + 12, level * accent * 0.6f, cutoff * 1.3);
                pl.put(t, n, place(0.48f, -pan, 0.12f, 0.25f, true));
            }
        }
    }
}

// The highest chord tone at least three semitones below the note: the harmony voice of the peak.
static int harmony_below(int note, int c)
{
    int tones[3];
    chord_tones(c, tones);
    // Compares pitch classes, adding 12 because the remainder can be negative in C++. For note 84
    // over FM, 81 is not in the chord but 80 is, so 80 is returned. No gap in these triads exceeds
    // five semitones, so the search always succeeds before the octave fallback.
    for (int n = note - 3; n > note - 12; n--)
        for (int k = 0; k < 3; k++)
            if (((n - CHORDS[c].bass - tones[k]) % 12 + 12) % 12 == 0) return n;
    return note - 12;
}

static void melody(player& pl)
{
    // The lead glides from the previous lead note, even across sections; bell notes do not change
    // it. Starting at 72, the first note of row 0, means the opening note has no glide.
    int previous = 72;
    for (int bar = 7; bar <= LAST_BAR; bar++) {
        int s;
        int m = melody_bar_at(bar, &s);
        if (m < 0) continue;
        for (const melody_note& mn : THEME[m]) {
            double t = time_of(bar, mn.beat);
            double length = mn.beats * SECONDS_PER_BEAT;
            if (s == GROOVE || s == DROP1 || s == DROP2) {
                int note = mn.note + (s == DROP2 ? 12 : 0);
                double cutoff = s == GROOVE ? 1800 : s == DROP1 ? 3000 : 3300;
                float level = s == GROOVE ? 0.7f : 0.85f;
                int n = lead(pl.scratch, note, previous, length * 0.95, level, cutoff);
                pl.put(t, n, place(0.42f, 0, 0.25f, 0.22f, false));
                if (s == DROP2) {
                    int h = harmony_below(note, chord_at(bar));
                    // Passing the same pitch twice turns the glide off for the harmony voice.
                    n = lead(pl.scratch, h, h, length * 0.95, 0.5f, cutoff * 0.8);
                    pl.put(t, n, place(0.28f, 0.3f, 0.3f, 0.15f, false));
                }
                previous = note;
            } else {
                // The melody on the bell: the breakdown and the outro's last phrase.
                int n = bell(pl.scratch, mn.note, 0.85f, 1.6 + length);
                pl.put(t, n, place(0.3f, -0.15f, 0.45f, 0.3f, false));
            }
        }
    }
}

// The bell of the intro and the outro: slow chord tones.
static void bells(player& pl)
{
    static const double STEPS[3] = {0, 1.5, 3};
    for (int bar = 0; bar <= 109; bar++) {
        int s = section_at(bar);
        // Plays in bars 0 to 6 and 107 to 109. The outro's melody ends with bar 106, so the two
        // bell parts never meet there.
        if (s != INTRO && !(s == OUTRO && bar >= 107)) continue;
        int c = chord_at(bar), tones[3];
        chord_tones(c, tones);
        int base = CHORDS[c].bass;
        while (base < 72) base += 12;
        for (int k = 0; k < 3; k++) {
            float level = s == INTRO ? 0.35f + 0.05f * bar : 0.45f - 0.08f * (bar - 107);
            // Adding the bar number rotates the order of the tones, so each bar starts on a
            // different one from the bar before.
            int n = bell(pl.scratch, base + tones[(k + bar) % 3], level, 2.2);
            pl.put(time_of(bar, STEPS[k]), n, place(0.3f, k == 1 ? 0.4f : -0.3f, 0.5f, 0.35f));
        }
    }
}

void render_score(buses& b)
{
    // Has to come first: render_soundtrack sizes the other buses but not duck, and the ducked
    // notes below depend on the curve.
    build_duck(b);
    player pl{b, {}, {}};
    drums(pl);
    cymbals(pl);
    transitions(pl);
    bass(pl);
    pads(pl);
    arpeggio(pl);
    melody(pl);
    bells(pl);
}

}  // namespace synth
