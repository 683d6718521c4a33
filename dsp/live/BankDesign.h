#pragma once

#include "Bank.h"
#include "NoteStarts.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

/** The Live bank's layout and coefficients for a sample rate, worked out apart from
    running it: a pure function of the rate, which LiveOctaveEngine loads into its band
    blocks at prepare.

    Bands are cascades of `order` complex one-pole sections with the pole
    p = r e^{j 2 pi hz / rate}, after a complex input gain: a band's response at w radians
    per sample of its rate is inputGain / (1 - p e^{-jw})^order. It passes one side of the
    spectrum, so it gives its part of the input as an analytic signal directly. The input
    gain is 2 gain (1 - r)^order (twice: a band passes half of a real sinusoid), turned by
    the decimators' phase at the centre.

    Below about 550 to 600 Hz two banks run side by side: wide bands that build up fast
    and narrow steep ones (12 an octave) that keep the partials of a chord apart, handed
    over per band by the engine's onset detector; the narrow bank goes on one band
    further, heard whole. Each band sits at the lowest rate of the tree (RateTree.h) that
    holds it. Above, up to 16.5 kHz, region banks (RegionBank.h) of
    narrow bands of one width in Hz, 75 Hz apart, keep even a low note's partials apart up
    to the top: the +2 octave voice from inputs up to 4.2 kHz, the +1 octave voice up to
    8.4 kHz, the down voices up to the top. Gains make a steady partial sum to unit
    magnitude over what sounds together. */
namespace live
{
/** Each shifted voice's output gain, in Voice order. The spectral engine's voices give a
    steady sine of amplitude A at 1.5 A, but on an instrument's rich tones they come out at
    other levels: partials that share its bins cost its up voices level and add to its
    lowest voice. An instrument's balance should not change when a player switches
    engines, so these follow the spectral engine on such tones (measured on the demo
    phrase's plucked strings, one voice at a time, in octave bands: within about a decibel)
    rather than on a sine: in decibels from 1.5 A, +3.2, +0.7, -3.3 and -5. */
inline double voiceGain (int voice) noexcept
{
    constexpr double fromSineDb[voiceCount] = { 3.2, 0.7, -3.3, -5.0 };
    return 1.5 * std::pow (10.0, fromSineDb[voice] / 20.0);
}

/** What a band block holds of one band, fixed: BandBlock's fixed fields, the same for the
    bands of every bank. */
struct BandCoefficients
{
    float poleRe[maxOrder] {}, poleIm[maxOrder] {}; // each section's
    float inputGainRe = 0.0f, inputGainIm = 0.0f;
    float smoothing = 0.0f, slowSmoothing = 0.0f, centreRe = 0.0f, centreIm = 0.0f;
    float tapRe[voiceCount] {}, tapIm[voiceCount] {}, tapSlope[voiceCount] {};
    float fadeStart = 0.0f, fadeDecay = 1.0f, upFadeStart[upVoices] {}, upFadeDecay[upVoices] { 1.0f, 1.0f }, agreement = 0.0f;
};

/** Loads a band's coefficients into lane l of a block. */
void load (BandBlock& block, int l, const BandCoefficients& band) noexcept;

struct BandDesign
{
    double hz = 0.0;     // centre
    double radius = 0.0; // of the pole
    double gain = 0.0;   // the sum's normalisation (the input gain's magnitude is 2 gain (1 - r)^order)
    BandCoefficients coefficients; // what the runner loads
};

struct BandSetDesign
{
    std::vector<BandDesign> bands; // low to high
    int order = 0;
    bool narrow = false, fades = false;
    bool weighsRepeats = false; // a wide bank that hands over, with a gate per block (NoteStarts.h)
    double rate = 0.0;
    std::vector<int> partner; // per band: the nearest band of the other bank at this rate, or -1
};

struct LevelDesign
{
    double rate = 0.0;
    BandSetDesign wide, narrow;
    bool hasBands = false, upFaster = false;
};

/** A band of a region bank: a Butterworth band-pass of maxOrder poles at the regions' rate,
    `offsetHz` from its region's centre (which the region's carrier moves to 0 Hz). */
struct RegionBand
{
    double hz = 0.0, offsetHz = 0.0; // centre, and centre from its region's
    double gain = 0.0;               // the sum's normalisation
    std::array<std::complex<double>, maxOrder> poles {};
    int region = 0;
    std::array<bool, voiceCount> voices {}; // which voices it makes
    BandCoefficients coefficients;          // what the runner loads
};

/** A region's carrier, as the region bank turns it: its step per sample of the full rate,
    and the steps of its square and fourth roots, which turn only when the down voices
    leave (every 2^exit samples). */
struct RegionCarrier
{
    float turnRe = 1.0f, turnIm = 0.0f, halfTurnRe = 1.0f, halfTurnIm = 0.0f, quarterTurnRe = 1.0f, quarterTurnIm = 0.0f;
};

/** A region bank: regions of one width, each moved down to 0 Hz by its carrier and
    decimated as a complex signal to the regions' rate (sampleRate / 2^levels), there split
    into bands of one width in Hz. */
struct RegionDesign
{
    double sampleRate = 0.0, regionRate = 0.0, halfWidthHz = 0.0, spacingHz = 0.0, bandwidthHz = 0.0;
    double topHz = 0.0;     // the top of the last region
    int levels = 0;         // the regions' rate is sampleRate / 2^levels
    int bandsPerRegion = 0; // whole blocks of lanes
    std::array<int, voiceCount> exitLevel {}; // the rate of the engine's tree each voice leaves for
    std::vector<double> regionHz;
    std::vector<RegionCarrier> carriers; // per region
    std::vector<RegionBand> bands;       // region by region, upwards
};

struct BankDesign
{
    int levelCount = 1;
    std::array<LevelDesign, maxRateLevels> levels;

    // Above the two-bank range, region banks by the voices they make: all four, then
    // without the +2 octave voice, then the down voices only.
    std::array<RegionDesign, 3> regions;
    // The rate of the top narrow band that hands over to a wide one: the region banks'
    // lowest band keeps its root on that band's.
    int boundaryLevel = 0;

    // The engine's onset detector: the input's level followed over a few milliseconds and
    // over tens of them, as one-pole smoothing coefficients at the full rate.
    float onsetFast = 0.0f, onsetSlow = 0.0f;

    // The attack detector, the period finder and the combs that keep a note's start clean.
    NoteStartDesign noteStarts;
};

/** The bank for a sample rate: any finite rate above 0 gives a finite bank of at most a
    few hundred bands (the plug-in is built for 22.05 to 192 kHz). */
BankDesign designBank (double sampleRate);

/** A region bank from bottomHz up to topHz (at most 0.45 of the rate) making the given
    voices, each only where it stays below 0.45 of the rate, skirts included; its voices
    leave for the engine's tree at its rates up to deepestExitLevel. */
RegionDesign designRegions (double sampleRate, double bottomHz, double topHz, std::array<bool, voiceCount> voices, int deepestExitLevel);

/** A designed bank's bands, loaded into whole blocks of eight for the runner; the padding
    bands are silent. Allocates. */
void load (BandSet& set, const BandSetDesign& design);
} // namespace live
