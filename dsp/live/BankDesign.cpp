#include "BankDesign.h"

#include "RateTree.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace live
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double voiceRatios[] = { 0.25, 0.5, 2.0, 4.0 };

// The layout, in Hz so that it sounds alike at every rate.
constexpr double lowestHz = 40.0;    // the lowest band: below a bass guitar's E1
constexpr double dualTopHz = 500.0;  // two banks up to the top of the rate holding this (600 Hz at 48 kHz, 551 at 44.1)
constexpr double up2TopHz = 1110.0;  // the +2 octave voice from bands up to here (4.4 kHz out)
constexpr double highestHz = 1980.0; // the top band; 0.36 of 44100 / 8

// The wide bank builds up within about 1.5 periods of a note; overlap 2 (half-power
// width twice the spacing) trades its intermodulation against speed.
constexpr int wideBandsPerOctave = 6, wideOrder = 2;
constexpr double wideOverlap = 2.0;

// The narrow bank separates the partials of a chord (order 4 for steep skirts); it takes
// about 8 periods to build up.
constexpr int narrowBandsPerOctave = 8, narrowOrder = 4;
constexpr double narrowOverlap = 0.8;

// Above dualTopHz partials are far enough apart in Hz for one bank of steep bands.
constexpr int highBandsPerOctave = 4, highOrder = 4;
constexpr double highOverlap = 1.0;

// A band sits at the lowest rate at which its +2 octave voice (4 f) still fits the
// faster rate it is sent to: f at most 0.2 of its rate. Bands with no +2 octave voice
// may go up to 0.36 (their +1 octave voice, sent on as complex, stays below 0.72).
// Rates below lowestLevelRate are not used: each halving adds its half-bands' delay.
constexpr double levelTopFraction = 0.2, highTopFraction = 0.36, lowestLevelRate = 1400.0;

// However odd the rate, a run of bands ends here (at the rates the plug-in runs at, a run
// holds a few dozen).
constexpr int maxBandsPerRun = 256;
constexpr int maxGridPoints = 4096; // of the grid the banks' sums are levelled over (a few hundred)

// A band's slow average (for its own onsets), in its time constants.
constexpr double bandSlowness = 8.0;

// After an onset the wide bank is held for holdCycles periods of each band's centre
// (the narrow band's build-up), then handed over with a time constant of decayCycles.
constexpr double holdCycles = 8.0, decayCycles = 6.0;

// The wide bank's voices, scaled to match the narrow bank's on harmonic tones (partials
// sharing a wide band cost it this much level); a pure sine comes up this much louder
// for the hold.
constexpr std::array<float, 4> wideGain { 1.25f, 1.25f, 1.35f, 1.45f };

// Two bands carry one partial while their phasors' product, smoothed over alignCycles of
// the band's time constant, agrees (RootAligner.h).
constexpr double alignCycles = 2.0;
} // namespace

BankDesign designBank (double sampleRate)
{
    BankDesign design;
    auto& levels = design.levels;

    // The deepest rate still holds the lowest band below levelTopFraction of its rate.
    int deepest = 0;
    while (deepest + 1 < maxRateLevels)
    {
        const auto rate = sampleRate / (double) (1 << (deepest + 1));
        if (rate < lowestLevelRate || lowestHz > levelTopFraction * rate)
            break;
        ++deepest;
    }
    const int levelCount = design.levelCount = deepest + 1;

    for (int k = 0; k < maxRateLevels; ++k)
        levels[(size_t) k].rate = sampleRate / (double) (1 << k);

    struct Band
    {
        double hz, bandwidth;
        int order;
        bool narrow, fades;
        double radius = 0.0, gain = 1.0;
        int level = 0;
    };

    // The deepest rate at which hz stays below `fraction` of the rate.
    auto levelOf = [&] (double hz, double fraction)
    {
        int k = 0;
        while (k + 1 < levelCount && hz <= fraction * levels[(size_t) k + 1].rate)
            ++k;
        return k;
    };

    // Two banks up to the top of the rate holding dualTopHz; one bank of steep bands above,
    // at faster rates only (a rate's bands share one order and one crossfade).
    const int dualLevel = levelOf (dualTopHz, levelTopFraction);
    const double dualTop = levelTopFraction * levels[(size_t) dualLevel].rate;
    std::vector<Band> bands;
    auto addRun = [&] (double from, double to, int perOctave, int order, double overlap, bool narrow, bool fades)
    {
        const auto spacing = std::pow (2.0, 1.0 / perOctave);
        int count = 0;
        for (auto hz = from; hz > 0.0 && hz <= to * 1.0000001 && count < maxBandsPerRun; hz *= spacing, ++count)
            bands.push_back ({ hz, overlap * hz * (spacing - 1.0), order, narrow, fades });
    };
    addRun (lowestHz, dualTop, wideBandsPerOctave, wideOrder, wideOverlap, false, true);
    addRun (lowestHz, dualTop, narrowBandsPerOctave, narrowOrder, narrowOverlap, true, true);
    addRun (dualTop * std::pow (2.0, 0.5 / highBandsPerOctave), highestHz, highBandsPerOctave, highOrder, highOverlap, false, false);

    for (auto& band : bands)
    {
        band.level = levelOf (band.hz, band.hz <= up2TopHz ? levelTopFraction : highTopFraction);
        if (! band.fades)
            band.level = std::min (band.level, dualLevel - 1);
        const double rate = levels[(size_t) band.level].rate;

        // The pole radius that puts the cascade's half-power points `bandwidth` apart.
        const double halfWidth = pi * band.bandwidth / rate;
        const double g = std::pow (2.0, 1.0 / band.order);
        const double beta = (g - std::cos (halfWidth)) / (g - 1.0);
        band.radius = beta - std::sqrt (beta * beta - 1.0);
    }

    // The decimators (or interpolators) between the full rate and `level`, at hz.
    auto chainResponse = [&] (double hz, int level, bool interpolation)
    {
        std::complex<double> response = 1.0;
        for (int i = 0; i < level; ++i)
        {
            const auto theta = 2.0 * pi * hz / levels[(size_t) i].rate;
            response *= interpolation ? halfband::interpolatorResponse (theta) : halfband::decimatorResponse (theta);
        }
        return response;
    };

    // From a band at `level` to the output, for the partial at hz: the voice through the
    // interpolators, or first through the shifted half-band when sent on as complex.
    auto outputResponse = [&] (int voice, double hz, int level, bool faster)
    {
        const auto voiceHz = voiceRatios[voice] * hz;
        if (! faster)
            return chainResponse (voiceHz, level, true);
        const auto theta = 2.0 * pi * voiceHz / levels[(size_t) level - 1].rate - 0.5 * pi;
        return halfband::interpolatorResponse (theta) * chainResponse (voiceHz, level - 1, true);
    };

    // A band's magnitude at hz, given the decimators' magnitude down to its rate there
    // (worked out once per frequency and rate, not per band).
    auto response = [&] (const Band& band, double hz, double chainMagnitude)
    {
        const double rate = levels[(size_t) band.level].rate;
        const auto pole = std::polar (band.radius, 2.0 * pi * band.hz / rate);
        const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
        return band.gain * std::pow ((1.0 - band.radius) / std::abs (1.0 - pole * z), (double) band.order) * chainMagnitude;
    };
    auto chainMagnitudes = [&] (double hz)
    {
        std::array<double, maxRateLevels> magnitudes {};
        for (int k = 0; k < levelCount; ++k)
            magnitudes[(size_t) k] = std::abs (chainResponse (hz, k, false));
        return magnitudes;
    };

    // Gains such that a steady partial sums to unit magnitude in what sounds together: the
    // narrow bank with the one above it once a note has settled, the wide bank with it at
    // an onset. Each band is scaled by that sum at its centre, a few times over (the
    // responses at unit gain are worked out once).
    auto soundsWith = [] (const Band& a, const Band& b)
    {
        const bool aAbove = ! a.fades, bAbove = ! b.fades;
        return aAbove ? (bAbove || b.narrow) : (bAbove || a.narrow == b.narrow);
    };
    const auto count = bands.size();
    std::vector<double> atCentre (count * count, 0.0); // [b][o]: band o at band b's centre, unit gain
    for (size_t b = 0; b < count; ++b)
    {
        const auto magnitudes = chainMagnitudes (bands[b].hz);
        for (size_t o = 0; o < count; ++o)
            if (soundsWith (bands[b], bands[o]))
                atCentre[b * count + o] = response (bands[o], bands[b].hz, magnitudes[(size_t) bands[o].level]) / bands[o].gain;
    }
    for (int pass = 0; pass < 4; ++pass)
    {
        std::vector<double> total (count, 0.0);
        for (size_t b = 0; b < count; ++b)
            for (size_t o = 0; o < count; ++o)
                total[b] += bands[o].gain * atCentre[b * count + o];
        for (size_t b = 0; b < count; ++b)
            bands[b].gain /= total[b];
    }

    // The sum dips between centres: scale each bank by its mean over a fine grid inside it.
    for (const bool narrow : { false, true })
    {
        double sum = 0.0;
        int points = 0;
        for (auto hz = 2.0 * lowestHz; hz <= (narrow ? dualTop : highestHz) / 1.2 && points < maxGridPoints; hz *= std::pow (2.0, 1.0 / 48.0), ++points)
        {
            const auto magnitudes = chainMagnitudes (hz);
            for (const auto& band : bands)
                if (band.narrow == narrow || (narrow && ! band.fades))
                    sum += response (band, hz, magnitudes[(size_t) band.level]);
        }
        for (auto& band : bands)
            if (band.narrow == narrow && points > 0)
                band.gain *= points / sum;
    }

    for (int k = 0; k < levelCount; ++k)
    {
        auto& level = levels[(size_t) k];
        for (bool narrow : { false, true })
        {
            auto& set = narrow ? level.narrow : level.wide;
            std::vector<Band> here;
            for (const auto& band : bands)
                if (band.level == k && band.narrow == narrow)
                    here.push_back (band);

            set.order = here.empty() ? 0 : here.front().order;
            set.narrow = narrow;
            set.fades = ! here.empty() && here.front().fades;

            // The +1 octave voice goes on as complex where the top band's (2 f) is above what
            // the interpolators pass at this rate (0.4 of it).
            const bool upFaster = k > 0 && ! here.empty() && 2.0 * here.back().hz > 0.4 * level.rate;
            level.hasBands = level.hasBands || ! here.empty();
            level.upFaster = level.upFaster || upFaster;

            for (const auto& band : here)
            {
                BandDesign d;
                d.hz = band.hz;
                d.radius = band.radius;
                d.gain = band.gain;
                const double radiansPerHz = 2.0 * pi / level.rate;
                const auto pole = std::polar (band.radius, band.hz * radiansPerHz);
                d.poleRe = (float) pole.real();
                d.poleIm = (float) pole.imag();

                // Twice the gain: a band passes half of a real sinusoid, its positive
                // frequency. The decimators' phase at the centre comes out here; around the
                // centre, the rate chains' group delay times the partial's detuning comes
                // out per sample as a turn of each voice (slopes in radians per radian).
                const auto gain = std::polar (2.0 * band.gain * std::pow (1.0 - band.radius, (double) band.order),
                                              -std::arg (chainResponse (band.hz, k, false)));
                d.inputGainRe = (float) gain.real();
                d.inputGainIm = (float) gain.imag();
                const double step = 1.0e-3 * band.hz;
                const auto chainSlope = -std::arg (chainResponse (band.hz + step, k, false) / chainResponse (band.hz - step, k, false))
                                      / (2.0 * step * radiansPerHz);

                for (int v = 0; v < voiceCount; ++v)
                {
                    // A voice above the host's band, or a +2 octave voice above up2TopHz (or
                    // at the full rate, with no faster rate to carry it), is left out.
                    if (voiceRatios[v] * band.hz > 0.45 * sampleRate || (v == up2Voice && (k == 0 || band.hz > up2TopHz)))
                        continue;
                    const bool faster = (v == upVoice && upFaster) || v == up2Voice;
                    const auto tap = std::polar ((double) voiceGain * (band.fades && ! band.narrow ? wideGain[(size_t) v] : 1.0f),
                                                 -std::arg (outputResponse (v, band.hz, k, faster)));
                    d.tapRe[v] = (float) tap.real();
                    d.tapIm[v] = (float) tap.imag();
                    const auto outSlope = -std::arg (outputResponse (v, band.hz + step, k, faster) / outputResponse (v, band.hz - step, k, faster))
                                        / (2.0 * step * radiansPerHz);
                    d.tapSlope[v] = (float) (voiceRatios[v] * chainSlope + outSlope);
                }

                // The phase step is smoothed over the band's own time constant: a real input
                // leaks its negative frequency into every band, which wobbles the step at
                // twice the frequency; the mend would turn that into phase modulation
                // magnified by the band's group delay.
                d.smoothing = (float) (1.0 - band.radius);
                d.slowSmoothing = (float) ((1.0 - band.radius) / bandSlowness);
                d.centreRe = (float) std::cos (band.hz * radiansPerHz);
                d.centreIm = (float) std::sin (band.hz * radiansPerHz);

                d.fadeDecay = set.fades ? (float) std::exp (-band.hz / (decayCycles * level.rate)) : 1.0f;
                d.fadeStart = set.fades ? (float) std::exp (holdCycles / decayCycles) : 0.0f;
                d.agreement = (float) (1.0 - std::exp (-alignEvery * (1.0 - band.radius) / alignCycles));
                set.bands.push_back (d);
            }
        }
    }

    // Each band's partner: the nearest band of the other bank at the same rate (by their
    // centres as the runner holds them).
    for (int k = 0; k < levelCount; ++k)
    {
        auto& level = levels[(size_t) k];
        for (auto* set : { &level.wide, &level.narrow })
        {
            const auto& other = set == &level.wide ? level.narrow : level.wide;
            set->partner.assign (set->bands.size(), -1);
            for (size_t b = 0; b < set->bands.size(); ++b)
            {
                const auto centre = (float) set->bands[b].hz;
                int best = -1;
                for (int c = 0; c < (int) other.bands.size(); ++c)
                    if (best < 0 || std::abs (std::log ((float) other.bands[(size_t) c].hz / centre))
                                        < std::abs (std::log ((float) other.bands[(size_t) best].hz / centre)))
                        best = c;
                set->partner[b] = best;
            }
        }
    }

    return design;
}

void load (BandSet& set, const BandSetDesign& design)
{
    set.used = (int) design.bands.size();
    set.order = design.order;
    set.narrow = design.narrow;
    set.fades = design.fades;
    set.blocks.assign ((size_t) ((set.used + lanes - 1) / lanes), BandBlock {});
    set.partner.assign (set.blocks.size() * lanes, -1);

    for (auto& block : set.blocks)
        std::fill (block.fadeDecay, block.fadeDecay + lanes, 1.0f);

    for (int b = 0; b < set.used; ++b)
    {
        const auto& d = design.bands[(size_t) b];
        auto [block, l] = set.band (b);
        block->poleRe[l] = d.poleRe;
        block->poleIm[l] = d.poleIm;
        block->inputGainRe[l] = d.inputGainRe;
        block->inputGainIm[l] = d.inputGainIm;
        block->smoothing[l] = d.smoothing;
        block->slowSmoothing[l] = d.slowSmoothing;
        block->centreRe[l] = d.centreRe;
        block->centreIm[l] = d.centreIm;
        for (int v = 0; v < voiceCount; ++v)
        {
            block->tapRe[v][l] = d.tapRe[v];
            block->tapIm[v][l] = d.tapIm[v];
            block->tapSlope[v][l] = d.tapSlope[v];
        }
        block->fadeStart[l] = d.fadeStart;
        block->fadeDecay[l] = d.fadeDecay;
        block->agreement[l] = d.agreement;
        set.partner[(size_t) b] = design.partner[(size_t) b];
    }
}
} // namespace live
