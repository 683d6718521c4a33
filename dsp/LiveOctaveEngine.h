#pragma once

#include "OctaveLevels.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

/** The octave stack without frames: the direct voice (the input, undelayed) plus four voices
    two and one octaves down and one and two octaves up, made sample by sample from a bank
    of complex band-pass filters (cascades of complex one-pole sections, which give each
    band's analytic signal directly). Per band, the up voices keep the magnitude and
    multiply the phase by 2 and 4; the down voices take the square and fourth roots of the
    phase, each chosen continuously, and bands that carry the same partial are kept on the
    same root. Before the phase is scaled each band's own phase response at the
    instantaneous frequency is taken out, so that bands sharing a partial add in step.

    Below about 550 to 600 Hz two banks run side by side: wide bands that build up fast and narrow
    steep ones that keep the partials of a chord apart. Each band hands over to the wide
    bank at an onset (a jump of the input's level, or of a band's) and back to the narrow
    one as that settles. Above, one bank of steep bands does both, up to about 2 kHz
    (the +2 octave voice from inputs up to about 1.1 kHz). Lower bands run at lower rates,
    through two-path allpass half-band decimators and interpolators (Valenzuela and
    Constantinides' elliptic design) whose phase is taken out per band.

    Latency: none; the direct voice is the input as it comes. The shifted voices are as
    late as their bands are slow: half level 11 to 14 ms after a note at 110 Hz, 2 to 4 ms
    at 440 Hz. Each shifted voice's steady level for a sine of amplitude A is about
    voiceGain A (within 0.3 dB from 65 Hz to 1 kHz). */
class LiveOctaveEngine
{
public:
    using Levels = OctaveLevels;

    /** Output gain of every shifted voice: 1.5 A for a steady sine of amplitude A, as the
        spectral engine's voices, so that the balance holds when a player switches engines. */
    static constexpr float voiceGain = 1.5f;

    /** Sizes the bank for the rate (22050 ... 192000 Hz) and resets. May allocate. */
    void prepare (double sampleRate);

    /** Clears all running state; allocates nothing. Call it after a non-finite input. */
    void reset() noexcept;

    /** voiceBus[i] = direct monoIn[i] + the active voices at their levels, which glide;
        any n >= 0. The output does not depend on how the stream is cut into blocks. */
    void process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept;

    /** The direct voice is the input as it comes. */
    static constexpr int latency = 0;

    /** How long the shifted voices ring on after the input stops, until they are 90 dB
        below their own peak (measured; the narrow low bands decay slowest). */
    static constexpr double ringSeconds = 0.6;

private:
    enum Voice
    {
        sub2Voice,
        subVoice,
        upVoice,
        up2Voice,
        voiceCount
    };

    //==============================================================================
    // The layout, in Hz so that it sounds alike at every rate.
    static constexpr double lowestHz = 40.0;   // the lowest band: below a bass guitar's E1
    static constexpr double dualTopHz = 500.0; // two banks up to the top of the rate holding this (600 Hz at 48 kHz, 551 at 44.1)
    static constexpr double up2TopHz = 1110.0; // the +2 octave voice from bands up to here (4.4 kHz out)
    static constexpr double highestHz = 1980.0; // the top band; 0.36 of 44100 / 8

    // The wide bank builds up within about 1.5 periods of a note; overlap 2 (half-power
    // width twice the spacing) trades its intermodulation against speed.
    static constexpr int wideBandsPerOctave = 6, wideOrder = 2;
    static constexpr double wideOverlap = 2.0;

    // The narrow bank separates the partials of a chord (order 4 for steep skirts); it takes
    // about 8 periods to build up.
    static constexpr int narrowBandsPerOctave = 8, narrowOrder = 4;
    static constexpr double narrowOverlap = 0.8;

    // Above dualTopHz partials are far enough apart in Hz for one bank of steep bands.
    static constexpr int highBandsPerOctave = 4, highOrder = 4;
    static constexpr double highOverlap = 1.0;

    // A band sits at the lowest rate at which its +2 octave voice (4 f) still fits the
    // faster rate it is sent to: f at most 0.2 of its rate. Bands with no +2 octave voice
    // may go up to 0.36 (their +1 octave voice, sent on as complex, stays below 0.72).
    // Rates below lowestLevelRate are not used: each halving adds its half-bands' delay.
    static constexpr double levelTopFraction = 0.2, highTopFraction = 0.36, lowestLevelRate = 1400.0;

    // Onsets: the input's level over 2 ms jumping above twice its level over 50 ms, or a band
    // of the two-bank range rising above twice its own slow average by a fair share of the
    // input's level (wide bands; narrow ones, which keep partials apart, by a smaller share):
    // a new note without a new attack.
    static constexpr float onsetRatio = 2.0f, onsetFloor = 1.0e-4f;
    static constexpr double fastSeconds = 0.002, slowSeconds = 0.05;
    static constexpr double bandSlowness = 8.0; // a band's slow average, in its time constants
    static constexpr float bandOnsetShare = 0.15f, narrowOnsetShare = 0.05f; // of the input's slow level

    // After an onset the wide bank is held for holdCycles periods of each band's centre
    // (the narrow band's build-up), then handed over with a time constant of decayCycles.
    static constexpr double holdCycles = 8.0, decayCycles = 6.0;

    // The wide bank's voices, scaled to match the narrow bank's on harmonic tones (partials
    // sharing a wide band cost it this much level); a pure sine comes up this much louder
    // for the hold.
    static constexpr std::array<float, 4> wideGain { 1.25f, 1.25f, 1.35f, 1.45f };

    // Roots are aligned every alignEvery samples of each rate; two bands carry one partial
    // while their phasors' product, smoothed over alignCycles of the band's time constant,
    // has a real part above sameness.
    static constexpr int alignEvery = 8;
    static constexpr double alignCycles = 2.0;
    static constexpr float sameness = 0.8f;

    static constexpr int lanes = 8;
    static constexpr int maxOrder = 4;
    static constexpr int maxRateLevels = 12;

    //==============================================================================
    /** Eight bands, field by field, so that every per-band step is one vector operation.
        Bands of one bank and one rate fill whole blocks; the padding bands are silent. */
    struct alignas (32) BandBlock
    {
        // Fixed per band: the pole; the input gain (complex: the decimators' phase at the
        // centre taken out); the smoothing of the phase step and of the slow magnitude; the
        // centre as a phasor; each voice's output gain with the rate chains' phase at the
        // centre taken out, and the slope of that phase; the crossfade's start and decay;
        // the smoothing of the neighbours' agreement.
        float poleRe[lanes], poleIm[lanes], inputGainRe[lanes], inputGainIm[lanes];
        float smoothing[lanes], slowSmoothing[lanes], centreRe[lanes], centreIm[lanes];
        float tapRe[voiceCount][lanes], tapIm[voiceCount][lanes], tapSlope[voiceCount][lanes];
        float fadeStart[lanes], fadeDecay[lanes], agreement[lanes];

        // Running state.
        float stageRe[maxOrder][lanes], stageIm[maxOrder][lanes];
        float lastRe[lanes], lastIm[lanes], stepRe[lanes], stepIm[lanes], slowMagnitude[lanes];
        float halfRe[lanes], halfIm[lanes], quarterRe[lanes], quarterIm[lanes];
        float fade[lanes];

        // How steadily each band's mended phasor has agreed with its lower neighbour's and
        // with its partner's in the other bank (smoothed u conj u').
        float lowerRe[lanes], lowerIm[lanes], partnerRe[lanes], partnerIm[lanes];

        // This sample: the mended unit phasor, the magnitude as heard (times the bank's
        // crossfade weight) and sin (omega - centre).
        float unitRe[lanes], unitIm[lanes], heard[lanes], detune[lanes];

        // Alignment scratch: the neighbours' phasors and loudness, then the leader's root.
        float belowRe[lanes], belowIm[lanes], belowHeard[lanes];
        float otherRe[lanes], otherIm[lanes], otherHeard[lanes];

        void clear() noexcept;
    };

    /** One bank's bands at one rate. */
    struct BandSet
    {
        std::vector<BandBlock> blocks;
        int used = 0, order = 0;
        bool narrow = false; // the narrow bank: heard as 1 - fade
        bool fades = false;  // a bank with another beside it: the wide one heard as fade
        std::vector<float> centreHz;

        // Each band's partner: the nearest band of the other bank at this rate.
        std::vector<std::pair<BandBlock*, int>> partner;

        /** Band b's block and lane. */
        std::pair<BandBlock*, int> band (int b) noexcept { return { &blocks[(size_t) (b / lanes)], b % lanes }; }
    };

    /** Per-lane sums of the voices over a level's bands (the up voices complex). */
    struct LaneSums
    {
        float sub2[lanes], sub[lanes], upRe[lanes], upIm[lanes], up2Re[lanes], up2Im[lanes];
        bool rising;
    };

    /** Two-path half-band state: path 0's two sections and path 1's one, on `width` lanes. */
    template <size_t width>
    struct HalfBandState
    {
        float in[3][width] {}, out[3][width] {};
    };

    struct RateLevel
    {
        double rate = 0.0;
        BandSet wide, narrow;
        bool hasBands = false, upFaster = false;

        // Into this level from the one above: the even input waiting for its odd partner.
        float decimatorIn[2] {}, decimatorOut[2] {}, evenPath = 0.0f;

        // This sample's voices: real, and complex (+1 and +2 octaves) for the faster rate.
        float sums[voiceCount] {}, fasterRe[2] {}, fasterIm[2] {};

        // Out of this level into the faster one: the four voices, and the complex ones
        // through the half-band moved up by a quarter of the faster rate; what they give
        // the faster level's next sample.
        HalfBandState<voiceCount> interpolator;
        HalfBandState<2> fasterInterpolator;
        float pending[voiceCount] {};
    };

    struct ActiveVoices
    {
        bool sub2, sub, up, up2;
    };

    void clearBank() noexcept;

    template <int order>
    static void runBands (BandSet& set, float x, float inputLevel, ActiveVoices active, LaneSums& sums) noexcept;
    bool runLevel (RateLevel& level, float x, float inputLevel, ActiveVoices active) noexcept;
    void align (int deepestLevel) noexcept;
    void buildBanks();
    void startCrossfade() noexcept;
    BandSet* sameBank (const BandSet& set, int level) noexcept;

    double sampleRate = 44100.0;
    OctaveLevelGlides levelGlides; // the voices in Voice order
    int levelCount = 0;
    std::array<RateLevel, maxRateLevels> rateLevels;
    std::uint32_t clock = 0;
    float fastLevel = 0.0f, slowLevel = 0.0f, fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    bool bankRunning = false;
};
