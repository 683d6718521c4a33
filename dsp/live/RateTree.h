#pragma once

#include "Bank.h"

#include <complex>
#include <cstddef>
#include <cstdint>

/** The rates the Live bank runs at: the full rate, a half, a quarter ..., joined by
    two-path allpass half-band filters (elliptic, Valenzuela and Constantinides).
    Decimation passes 0.15 of the input rate and stops from 0.35 (53 dB): the bands sit
    below 0.2 of the output rate, where nothing folds. Interpolation passes 0.2 of the
    output rate and stops from 0.3 (53 dB): every voice of a rate lies below 0.4 of it.

    Rate k runs at the samples where the clock's k lowest bits are all ones, on the
    decimated output of rate k - 1. On the way back up, each rate's voices go through its
    interpolator into the faster rate; the complex +1 and +2 octave voices of a rate go
    through the half-band moved up by a quarter of the faster rate, which passes their
    positive frequencies up to twice as high. */
namespace live
{
namespace halfband
{
constexpr float decimatorPath0 = 0.15760561f, decimatorPath1 = 0.61484048f;
constexpr float interpolatorPath0[2] = { 0.12845635f, 0.7906755f };
constexpr float interpolatorPath1 = 0.42956674f;

/** One allpass section, (a + z^-1) / (1 + a z^-1), a sample at a time. */
inline float allpass (float a, float x, float& lastIn, float& lastOut) noexcept
{
    const auto y = a * (x - lastOut) + lastIn;
    lastIn = x;
    lastOut = y;
    return y;
}

/** The same section with z^-1 -> -z^-1: the half-band moved up by a quarter of its rate. */
inline float shiftedAllpass (float a, float x, float& lastIn, float& lastOut) noexcept
{
    const auto y = a * (x + lastOut) - lastIn;
    lastIn = x;
    lastOut = y;
    return y;
}

/** A two-path half-band's state on `width` lanes, in and out of each allpass section: an
    interpolator's path 0 (two sections) and path 1 (one). */
template <std::size_t width>
struct State
{
    float in[3][width] {}, out[3][width] {};
};

/** A decimator's state on `width` lanes: its two paths' sections, and the even input
    waiting in path 1 for its odd partner. */
template <std::size_t width>
struct DecimatorState
{
    float in[2][width] {}, out[2][width] {}, even[width] {};
};

/** The decimator's and the interpolator's response at theta radians per sample of the
    faster rate. */
std::complex<double> decimatorResponse (double theta);
std::complex<double> interpolatorResponse (double theta);

/** The decimators (or interpolators) between sampleRate and sampleRate / 2^levels, at hz. */
std::complex<double> cascade (double hz, double sampleRate, int levels, bool interpolation);
} // namespace halfband

class RateTree
{
public:
    /** levelCount rates (1 ... maxRateLevels); hasBands[k]: whether rate k makes voices. */
    void prepare (int levelCount, const bool (&hasBands)[maxRateLevels]) noexcept;

    void reset() noexcept;

    /** Takes the full rate's sample x down the tree: levelInput[k] is rate k's input for
        every rate k that runs at this clock tick, 0 ... the depth returned. */
    int descend (float x, std::uint32_t clock, float (&levelInput)[maxRateLevels]) noexcept;

    /** Brings the voices of the rates that ran (lowest ... depth) back up to rate `lowest`
        (the full rate unless given), with what joins them at each rate (the region bank's
        voices, as real signals): out[v] is voice v at that rate's sample. */
    void ascend (int depth, const LevelVoices (&voices)[maxRateLevels], const float (&joining)[maxRateLevels][voiceCount],
                 float (&out)[voiceCount], int lowest = 0) noexcept;

private:
    struct Level
    {
        // Into this rate from the one above.
        halfband::DecimatorState<1> decimator;

        // Out of this rate into the faster one: the four voices, and the complex ones
        // through the half-band moved up; what they give the faster rate's next sample.
        halfband::State<voiceCount> interpolator;
        halfband::State<2> fasterInterpolator;
        float pending[voiceCount] {};

        bool hasBands = false;
    };

    std::array<Level, maxRateLevels> levels;
    int levelCount = 1;
};
} // namespace live
