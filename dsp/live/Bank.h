#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

/** The Live engine's band bank as it sits in memory, and what its parts share (README.md
    in this folder tells where each part is and how a sample goes through them). */
namespace live
{
/** Bands are processed eight at a time, field by field, so that every per-band step is
    one vector operation. */
constexpr int lanes = 8;
constexpr int maxOrder = 4;       // one-pole sections per band
constexpr int maxRateLevels = 12; // the full rate and its halves
constexpr int maxRegions = 32;    // of a region bank (RegionBank.h)
constexpr int maxBlocksPerRegion = 4;

enum Voice
{
    sub2Voice,
    subVoice,
    upVoice,
    up2Voice,
    voiceCount
};

/** The up voices, upVoice and up2Voice: fields of their own are indexed by voice - upVoice. */
constexpr int upVoices = 2;

/** Each voice's frequency ratio, in Voice order. */
constexpr double voiceRatios[voiceCount] = { 0.25, 0.5, 2.0, 4.0 };

// A band's onset: its level jumping above onsetRatio times its slow average, plus
// onsetFloor (the input's attack sits on the same floor, NoteStarts.h).
constexpr float onsetRatio = 2.0f, onsetFloor = 1.0e-4f;

// Roots are aligned every alignEvery samples of each rate (regionAlignEvery of the region
// banks' rate); two bands carry one partial while their phasors' product, smoothed over
// alignCycles of the band's time constant, has a real part above sameness.
constexpr int alignEvery = 8, regionAlignEvery = 32;
constexpr double alignCycles = 2.0;
constexpr float sameness = 0.8f;

/** Eight bands, field by field, of any bank: the two-bank range's (real input, one pole
    for every section) and the region banks' (complex input, a pole per section). Bands of
    one bank and one rate (or one region) fill whole blocks; the padding bands are silent. */
struct alignas (32) BandBlock
{
    // Fixed per band: each section's pole; the input gain (complex: the decimators' phase
    // at the centre taken out); the smoothing of the phase step and of the slow magnitude;
    // the centre as a phasor; each voice's output gain with the rate chains' phase at the
    // centre taken out, and the slope of that phase; the crossfade's start and decay, for
    // the down voices and for each up voice; the smoothing of the neighbours' agreement.
    float poleRe[maxOrder][lanes], poleIm[maxOrder][lanes], inputGainRe[lanes], inputGainIm[lanes];
    float smoothing[lanes], slowSmoothing[lanes], centreRe[lanes], centreIm[lanes];
    float tapRe[voiceCount][lanes], tapIm[voiceCount][lanes], tapSlope[voiceCount][lanes];
    float fadeStart[lanes], fadeDecay[lanes], upFadeStart[upVoices][lanes], upFadeDecay[upVoices][lanes], agreement[lanes];

    // Running state.
    float stageRe[maxOrder][lanes], stageIm[maxOrder][lanes];
    float lastRe[lanes], lastIm[lanes], stepRe[lanes], stepIm[lanes], slowMagnitude[lanes], settledMagnitude[lanes];
    float halfRe[lanes], halfIm[lanes], quarterRe[lanes], quarterIm[lanes];
    float fade[lanes], upFade[upVoices][lanes];

    // How steadily each band's mended phasor has agreed with its lower neighbour's and
    // with its partner's in the other bank (smoothed u conj u').
    float lowerRe[lanes], lowerIm[lanes], partnerRe[lanes], partnerIm[lanes];

    // This sample: the mended unit phasor, the magnitude as heard (times the bank's
    // crossfade weight: the down voices', each up voice's) and sin (omega - centre).
    float unitRe[lanes], unitIm[lanes], heard[lanes], upHeard[upVoices][lanes], detune[lanes];

    /** Clears the running state; the fixed fields stay. */
    void clear() noexcept;
};

/** How well each band of a wide block repeats after the note's period (NoteStarts.h): its
    output z now against z a period ago, turned back by the band's frequency over the
    fraction of a sample, 1 - |z - z_T|^2 / (|z|^2 + |z_T|^2) smoothed over a period, as a
    weight from 0 (0.5 or less) to 1 (0.8 or more); 0 while no period is known. */
struct RepeatGate
{
    static constexpr int history = 128; // samples of the block's rate: the longest period

    alignas (32) float pastRe[history][lanes] {}, pastIm[history][lanes] {};
    alignas (32) float mismatch[lanes] {}, power[lanes] {}, weight[lanes] {};
    alignas (32) float centre[lanes] {}; // each band's centre, radians per sample
    float rate = 0.0f;                   // the block's rate, Hz
    int written = 0;

    /** Clears the running state; the centres and the rate stay. */
    void clear() noexcept;
};

/** One bank's bands at one rate. */
struct BandSet
{
    std::vector<BandBlock> blocks;
    int used = 0, order = 0;
    bool narrow = false; // the narrow bank: heard as 1 - fade
    bool fades = false;  // a bank with another beside it: the wide one heard as fade

    // A wide bank that hands over: a gate per block, whose repeating share of the up voices
    // goes to a stream of its own (empty for every other bank).
    std::vector<RepeatGate> gates;

    // Each band's partner: the index of the nearest band of the other bank at this rate,
    // or -1.
    std::vector<int> partner;

    /** Band b's block and lane. */
    std::pair<BandBlock*, int> band (int b) noexcept { return { &blocks[(std::size_t) (b / lanes)], b % lanes }; }
};

/** The banks of one rate. */
struct LevelBanks
{
    BandSet wide, narrow;
    bool hasBands = false;
    bool upFaster = false; // its +1 octave voice goes on as complex to the faster rate

    BandSet& otherThan (const BandSet& set) noexcept { return &set == &wide ? narrow : wide; }
};

using Banks = std::array<LevelBanks, maxRateLevels>;

/** Where an onset hands the two-bank range over to its wide bank: for the down voices (at
    every rise of a band), for the up voices (at a rise the band's own build-up after the
    last onset does not explain), or both (at the input's attack). */
struct Onsets
{
    bool down = false, up = false;

    Onsets& operator|= (Onsets other) noexcept
    {
        down = down || other.down;
        up = up || other.up;
        return *this;
    }
};

/** Which shifted voices are made. */
struct ActiveVoices
{
    bool sub2, sub, up, up2;
};

/** A rate's voices at its last sample: the four real ones, and the +1 and +2 octave
    voices as complex for the faster rate (from rates below the full one). */
struct LevelVoices
{
    float sums[voiceCount] {};
    float fasterRe[2] {}, fasterIm[2] {};
};
} // namespace live
