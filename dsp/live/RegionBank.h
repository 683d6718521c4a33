#pragma once

#include "BankDesign.h"
#include "RateTree.h"
#include "RootAligner.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The Live bank above its two-bank range: narrow bands of one width in Hz, which keep the
    partials of a low note apart up to the top of the spectrum. At the full rate they would
    cost too much, so each region's stretch of the input is moved down to 0 Hz by its own
    carrier, decimated as a complex signal to the regions' rate, and split into bands
    there (RegionDesign). Its bands are blocks of the one layout, run by the one runner
    (BandSteps.h) as the lower banks' are; a region's voices are summed,
    interpolated back up as complex signals to the slowest rate of the engine's tree that
    holds each voice, moved up by the voice's power or root of the region's carrier, and
    handed to the tree there as real signals.

    Every carrier follows from one oscillator per region (its square, fourth power and
    tracked roots), so a carrier's rounding drift comes out in the output as it went in.
    Its bands keep their down voices on one root through the one aligner (RootAligner.h),
    as a chain seen through their regions' carriers. */
namespace live
{
class RegionBank
{
public:
    /** Loads a design. May allocate. Resets. */
    void prepare (const RegionDesign& design);

    /** Clears the running state and restarts the carriers; allocates nothing. */
    void reset() noexcept;

    /** The voices that sound in the coming samples. */
    void setVoices (const ActiveVoices& active) noexcept;

    /** One sample x of the full rate (already limited) in; adds each voice's part, as a real
        signal at the rate of the engine's tree where it leaves, to out[level][voice], for
        the rates that run at this sample. */
    void process (float x, float (&out)[maxRateLevels][voiceCount]) noexcept;

    bool empty() const noexcept { return regionCount == 0; }

    /** The lowest band as heard, its phasor and fourth root with its region's carriers put
        back, for keeping its root on that of the bank below where both carry one partial. */
    BoundaryBand lowestBand() const noexcept;

    /** Turns the lowest band's fourth root back by k quarter turns (0 ... 3). */
    void turnLowestBand (float k) noexcept;

    /** Band b's complex output at the last sample of the regions' rate. */
    std::complex<float> bandOutput (int b) const noexcept;

private:
    static constexpr int regionLanes = maxRegions;
    static constexpr int streams = voiceCount * 2 * regionLanes; // voice, re / im, region
    static constexpr int maxExit = maxRateLevels;

    template <int chunks>
    void run (float x, float (&out)[maxRateLevels][voiceCount]) noexcept;
    template <int chunks>
    void moveDown (float x) noexcept;
    template <int chunks>
    int descend() noexcept;
    template <int chunks>
    void turnRoots (int depth) noexcept;
    template <int chunks>
    void ascend (int depth, float (&out)[maxRateLevels][voiceCount]) noexcept;

    template <int chunks>
    float mixUp (int voice, const float* re, const float* im) const noexcept;

    void runBands() noexcept;
    void align() noexcept;

    std::vector<BandBlock> blocks;
    std::vector<int> blockRegion;
    std::vector<double> regionHz;
    int regionCount = 0, levels = 0, width = 0;
    int exitLevel[voiceCount] {};
    std::array<bool, voiceCount> makes {}; // the voices any band here makes
    std::array<bool, voiceCount> voicesOn {};
    unsigned activeMask = 0;
    unsigned exitMask[maxExit + 1] {}, passMask[maxExit + 1] {}; // voices leaving at, or passing up from, each rate

    // The carriers: e^{j w n} per region, its step, and its tracked square and fourth roots.
    alignas (32) float carrierRe[regionLanes], carrierIm[regionLanes], turnRe[regionLanes], turnIm[regionLanes];
    alignas (32) float halfRe[regionLanes], halfIm[regionLanes], halfTurnRe[regionLanes], halfTurnIm[regionLanes];
    alignas (32) float quarterRe[regionLanes], quarterIm[regionLanes], quarterTurnRe[regionLanes], quarterTurnIm[regionLanes];

    // Down the rates: each rate's complex input (re lanes, then im lanes) and decimator.
    alignas (32) float levelIn[maxExit + 1][2 * regionLanes];
    std::array<halfband::DecimatorState<2 * regionLanes>, maxExit + 1> decimators;

    // Up the rates: the voices per region (complex) at the regions' rate, each rate's
    // interpolator and what it leaves for the faster rate's next sample.
    alignas (32) float sums[streams];
    std::array<halfband::State<(std::size_t) streams>, maxExit + 1> interpolators;
    alignas (32) float pending[maxExit + 1][streams];

    std::uint32_t clock = 0, regionClock = 0;
    AlignScratch alignScratch;
};
} // namespace live
