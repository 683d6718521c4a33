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

// The layout, in Hz so that it sounds alike at every rate.
constexpr double lowestHz = 40.0;   // the lowest band: below a bass guitar's E1
constexpr double dualTopHz = 500.0; // two banks up to the top of the rate holding this (600 Hz at 48 kHz, 551 at 44.1)

// Above, the region banks: the +2 octave voice from inputs up to up2TopHz (16.8 kHz out),
// the +1 octave voice up to upTopHz, the down voices up to regionTopHz, the highest
// partials of a bright string.
constexpr double up2TopHz = 4200.0, upTopHz = 8400.0, regionTopHz = 16500.0;

// The wide bank builds up within about 1.5 periods of a note; overlap 2 (half-power
// width twice the spacing) trades its intermodulation against speed.
constexpr int wideBandsPerOctave = 6, wideOrder = 2;
constexpr double wideOverlap = 2.0;

// The narrow bank separates the partials of a chord (order 4 for steep skirts, 12 an
// octave, which keeps a chord's up voices clean); it takes about 8 periods to build up.
constexpr int narrowBandsPerOctave = 12, narrowOrder = 4;
constexpr double narrowOverlap = 0.8;

// A band sits at the lowest rate at which its +2 octave voice (4 f) still fits the
// faster rate it is sent to: f at most 0.2 of its rate. Rates below lowestLevelRate are
// not used: each halving adds its half-bands' delay.
constexpr double levelTopFraction = 0.2, lowestLevelRate = 1400.0;

// The region banks run at the lowest rate of the tree at or above lowestRegionRate: their
// +2 octave voice (four times a band's distance from the centre) must stay within what the
// interpolators pass, 0.4 of that rate, so a region spans a tenth of it either side of its
// centre. Bands every regionSpacingHz (near enough to fill whole blocks per region), their
// half-power width regionOverlap times that: narrow enough that two partials 110 Hz apart
// meet only far down each other's skirts (at 0.9 they cost a chord's down voices about
// 1 dB at 48 and 96 kHz). A voice above 0.45 of the rate, skirts
// (skirtSpacings) included, is left out; a region's voice leaves its rates for the slowest
// rate of the engine's tree whose interpolator passes it (passedFraction of that rate).
constexpr double lowestRegionRate = 2500.0, regionHalfWidthFraction = 0.1;
constexpr double regionSpacingHz = 75.0, regionOverlap = 0.85;
constexpr double outputLimit = 0.45, skirtSpacings = 2.0, passedFraction = 0.4;

// However odd the rate, a run of bands ends here (at the rates the plug-in runs at, a run
// holds a few dozen).
constexpr int maxBandsPerRun = 256;
constexpr int maxGridPoints = 4096; // of the grid the banks' sums are levelled over (a few hundred)

// A band's slow average (for its own onsets), in its time constants.
constexpr double bandSlowness = 8.0;

// The input's level over fastSeconds, whose attack starts a note (NoteStarts.h), and over
// slowSeconds, of which a band's rise must be a fair share to start one.
constexpr double fastSeconds = 0.002, slowSeconds = 0.05;

// After an onset the wide bank is held for holdCycles periods of each band's centre
// (the narrow band's build-up), then handed over with a time constant of decayCycles. The
// up voices have holds of their own, started only by onsets a band's own build-up does not
// explain; the +2 octave voice's is longer: its phases (four times the band's) come
// together in the narrow bank later.
constexpr double holdCycles = 8.0, decayCycles = 6.0;
constexpr double upHoldCycles[upVoices] = { 8.0, 16.0 }, upDecayCycles[upVoices] = { 6.0, 8.0 };

// A note's start: the input's attack against its fast level's peak attackLagSeconds before,
// held over attackPeakSeconds, looked at every few samples, about attackStrideHz times a
// second; none within attackRefractorySeconds of the last, whose hand-over to the wide
// bank is held for attackHandOverSeconds.
constexpr int attackLookEvery = 4;
constexpr double attackStrideHz = 6000.0, attackLagSeconds = 0.003, attackPeakSeconds = 0.1;
constexpr double attackRefractorySeconds = 0.02, attackHandOverSeconds = 0.05;

// The note's period: found at the slowest rate of the tree at or above finderLowestRate,
// for pitches from lowestPitchHz to highestPitchHz, on the input low-passed at
// finderLowPassHz, forgetting over finderMemorySeconds; the combs hold periods up to
// combLongestSeconds at the half rate.
constexpr double finderLowestRate = 1250.0, lowestPitchHz = 40.0, highestPitchHz = 700.0;
constexpr double finderLowPassHz = 300.0, finderMemorySeconds = 0.05, combLongestSeconds = 0.03;

// The wide bank's voices, scaled to match the narrow bank's on harmonic tones (partials
// sharing a wide band cost it this much level); a pure sine comes up this much louder
// for the hold.
constexpr std::array<float, 4> wideGain { 1.25f, 1.25f, 1.35f, 1.45f };

} // namespace

namespace
{
// Poles for a band of half-power width bandwidthHz at offsetHz from the rate's 0 Hz: a
// Butterworth low-pass moved up to the band (flat top, skirts falling 24 dB an octave of
// detuning), poles by the matched z-transform.
std::array<std::complex<double>, maxOrder> butterworthPoles (double bandwidthHz, double offsetHz, double rate)
{
    std::array<std::complex<double>, maxOrder> poles;
    const auto centre = std::polar (1.0, 2.0 * pi * offsetHz / rate);
    const auto edge = pi * bandwidthHz / rate; // radians per sample
    for (int k = 0; k < maxOrder; ++k)
        poles[(size_t) k] = std::exp (std::polar (edge, 0.5 * pi + (2 * k + 1) * pi / (2 * maxOrder))) * centre;
    return poles;
}

// A band's response at offsetHz (of the rate), with unit magnitude at its centre.
std::complex<double> butterworthResponse (const std::array<std::complex<double>, maxOrder>& poles, double centreHz, double offsetHz, double rate)
{
    std::complex<double> atCentre = 1.0, here = 1.0;
    for (const auto& p : poles)
    {
        atCentre *= 1.0 - p * std::polar (1.0, -2.0 * pi * centreHz / rate);
        here *= 1.0 - p * std::polar (1.0, -2.0 * pi * offsetHz / rate);
    }
    return std::abs (atCentre) / here;
}

// A region band's magnitude at hz for a real input, the decimators included, gain applied.
double regionMagnitude (const RegionDesign& design, const RegionBand& band, double hz)
{
    const auto offset = hz - design.regionHz[(size_t) band.region];
    return band.gain * std::abs (butterworthResponse (band.poles, band.offsetHz, offset, design.regionRate))
         * std::abs (halfband::cascade (offset, design.sampleRate, design.levels, false));
}
} // namespace

namespace
{
// What a region band's block holds: its poles, its input gain with the decimators' phase
// at its centre taken out (twice the gain: the band passes the positive frequency of a
// real input), and each voice's tap through the way it leaves, with the slopes of those
// phases around the centre (in radians per radian of the regions' rate).
BandCoefficients regionCoefficients (const RegionDesign& d, const RegionBand& band)
{
    BandCoefficients c;
    const auto rate = d.regionRate;
    const double radiansPerHz = 2.0 * pi / rate;
    for (int s = 0; s < maxOrder; ++s)
    {
        c.poleRe[s] = (float) band.poles[(size_t) s].real();
        c.poleIm[s] = (float) band.poles[(size_t) s].imag();
    }

    const auto down = [&] (double hz) { return halfband::cascade (hz, d.sampleRate, d.levels, false); };
    std::complex<double> atCentre = 1.0;
    for (const auto& p : band.poles)
        atCentre *= 1.0 - p * std::polar (1.0, -band.offsetHz * radiansPerHz);
    const auto gain = std::polar (2.0 * band.gain * std::abs (atCentre), -std::arg (down (band.offsetHz)));
    c.inputGainRe = (float) gain.real();
    c.inputGainIm = (float) gain.imag();
    const double step = 0.25 * d.spacingHz;
    const auto slopeOf = [&] (auto response, double hz)
    { return -std::arg (response (hz + step) / response (hz - step)) / (2.0 * step * radiansPerHz); };
    const auto chainSlope = slopeOf (down, band.offsetHz);

    for (int v = 0; v < voiceCount; ++v)
    {
        if (! band.voices[(size_t) v])
            continue;
        // The voice's way out, for a partial at `offset` from the region's centre: this
        // bank's interpolators as complex down to its exit, the tree's as real above it.
        const auto ratio = voiceRatios[v];
        const auto exit = d.exitLevel[(size_t) v];
        const auto centre = d.regionHz[(size_t) band.region];
        const auto up = [&] (double offset)
        {
            std::complex<double> response = 1.0;
            for (int i = exit; i < d.levels; ++i)
            {
                const auto theta = 2.0 * pi * ratio * offset / (d.sampleRate / (double) (1 << i));
                response *= i == d.levels - 1 ? halfband::interpolatorResponse (theta) : halfband::decimatorResponse (theta);
            }
            for (int i = 0; i < exit; ++i)
                response *= halfband::interpolatorResponse (2.0 * pi * ratio * (centre + offset) / (d.sampleRate / (double) (1 << i)));
            return response;
        };
        const auto tap = std::polar (voiceGain (v), -std::arg (up (band.offsetHz)));
        c.tapRe[v] = (float) tap.real();
        c.tapIm[v] = (float) tap.imag();
        c.tapSlope[v] = (float) (ratio * chainSlope + slopeOf (up, band.offsetHz));
    }

    // The phase step is smoothed over about the band's own time constant.
    const auto timeConstant = 1.0 - std::exp (-pi * d.bandwidthHz / rate);
    c.smoothing = (float) timeConstant;
    c.centreRe = (float) std::cos (band.offsetHz * radiansPerHz);
    c.centreIm = (float) std::sin (band.offsetHz * radiansPerHz);
    c.agreement = (float) (1.0 - std::exp (-regionAlignEvery * timeConstant / alignCycles));
    return c;
}

RegionCarrier regionCarrier (const RegionDesign& d, double hz)
{
    const auto w = 2.0 * pi * hz / d.sampleRate;
    const auto halfStep = voiceRatios[subVoice] * w * (1 << d.exitLevel[subVoice]);
    const auto quarterStep = voiceRatios[sub2Voice] * w * (1 << d.exitLevel[sub2Voice]);
    return { (float) std::cos (w), (float) std::sin (w), (float) std::cos (halfStep), (float) std::sin (halfStep),
             (float) std::cos (quarterStep), (float) std::sin (quarterStep) };
}
} // namespace

RegionDesign designRegions (double sampleRate, double bottomHz, double topHz, std::array<bool, voiceCount> voices, int deepestExitLevel)
{
    RegionDesign d;
    d.sampleRate = sampleRate;

    // Regions span a tenth of the rate that carries the +2 octave voice either side of
    // their centre; without that voice, half that rate passes the +1 octave voice (twice
    // the span) below 0.4 of it.
    int up2Levels = 0;
    while (up2Levels < maxRateLevels - 1 && sampleRate / (double) (1 << (up2Levels + 1)) >= lowestRegionRate)
        ++up2Levels;
    d.levels = voices[up2Voice] ? up2Levels : up2Levels + 1;
    d.regionRate = sampleRate / (double) (1 << d.levels);
    d.halfWidthHz = regionHalfWidthFraction * sampleRate / (double) (1 << up2Levels);
    const auto blocksWanted = 2.0 * d.halfWidthHz / (regionSpacingHz * lanes); // about one, at any usual rate
    d.bandsPerRegion = lanes * (std::isfinite (blocksWanted) ? (int) std::lround (std::clamp (blocksWanted, 1.0, (double) maxBlocksPerRegion)) : 1);
    d.spacingHz = 2.0 * d.halfWidthHz / d.bandsPerRegion;
    d.bandwidthHz = regionOverlap * d.spacingHz;

    const auto top = std::min (topHz, outputLimit * sampleRate);
    for (auto centre = bottomHz + d.halfWidthHz; centre - d.halfWidthHz + 0.5 * d.spacingHz < top && (int) d.regionHz.size() < maxRegions;
         centre += 2.0 * d.halfWidthHz)
        d.regionHz.push_back (centre);
    d.topHz = d.regionHz.empty() ? bottomHz : d.regionHz.back() + d.halfWidthHz;

    // One gain for every band: the sum of a long uniform run of them, averaged over a
    // spacing, is 1.
    const auto prototype = butterworthPoles (d.bandwidthHz, 0.0, d.regionRate);
    double sum = 0.0;
    constexpr int points = 16;
    const auto reach = std::min (24, (int) (0.5 * d.regionRate / d.spacingHz) - 1); // within one turn of the rate
    for (int p = 0; p < points; ++p)
        for (int m = -reach; m <= reach; ++m)
            sum += std::abs (butterworthResponse (prototype, 0.0, ((p + 0.5) / points + m) * d.spacingHz, d.regionRate));
    const auto gain = points / sum;

    for (int r = 0; r < (int) d.regionHz.size(); ++r)
        for (int b = 0; b < d.bandsPerRegion; ++b)
        {
            RegionBand band;
            band.region = r;
            band.offsetHz = -d.halfWidthHz + (b + 0.5) * d.spacingHz;
            band.hz = d.regionHz[(size_t) r] + band.offsetHz;
            band.poles = butterworthPoles (d.bandwidthHz, band.offsetHz, d.regionRate);
            band.gain = gain / std::abs (halfband::cascade (band.offsetHz, sampleRate, d.levels, false));
            const auto extent = band.hz + skirtSpacings * d.spacingHz;
            for (int v = 0; v < voiceCount; ++v)
                band.voices[(size_t) v] = voices[(size_t) v] && voiceRatios[v] * extent < outputLimit * sampleRate;
            d.bands.push_back (band);
        }

    double highest = 0.0;
    for (const auto& band : d.bands)
        highest = std::max (highest, band.hz + skirtSpacings * d.spacingHz);
    for (int v = 0; v < voiceCount; ++v)
    {
        auto& exit = d.exitLevel[(size_t) v];
        while (exit < std::min (d.levels, deepestExitLevel) && voiceRatios[v] * highest < passedFraction * sampleRate / (double) (1 << (exit + 1)))
            ++exit;
    }

    for (auto& band : d.bands)
        band.coefficients = regionCoefficients (d, band);
    for (const auto hz : d.regionHz)
        d.carriers.push_back (regionCarrier (d, hz));
    return d;
}

namespace
{
/** A band of the two-bank range while it is designed. */
struct Band
{
    double hz, bandwidth;
    int order;
    bool narrow, fades;
    double radius = 0.0, gain = 1.0;
    int level = 0;
};

/** The rates of the bank: the full one and its halves down to the deepest that still holds
    the lowest band below levelTopFraction of it. */
int layOutRates (BankDesign& design, double sampleRate)
{
    int deepest = 0;
    while (deepest + 1 < maxRateLevels)
    {
        const auto rate = sampleRate / (double) (1 << (deepest + 1));
        if (rate < lowestLevelRate || lowestHz > levelTopFraction * rate)
            break;
        ++deepest;
    }
    design.levelCount = deepest + 1;

    for (int k = 0; k < maxRateLevels; ++k)
        design.levels[(size_t) k].rate = sampleRate / (double) (1 << k);
    return design.levelCount;
}

/** The deepest rate at which hz stays below `fraction` of the rate. */
int levelOf (const BankDesign& design, double hz, double fraction)
{
    int k = 0;
    while (k + 1 < design.levelCount && hz <= fraction * design.levels[(size_t) k + 1].rate)
        ++k;
    return k;
}

/** The two banks: wide and narrow runs of bands up to wideTop, each at the lowest rate
    that holds it, with the pole radius that puts the cascade's half-power points
    `bandwidth` apart; and one narrow band more, up to dualTop, heard whole (no wide band
    beside it to hand over to). */
std::vector<Band> placeBands (const BankDesign& design, double wideTop, double dualTop)
{
    std::vector<Band> bands;
    const auto below = [] (double hz, double top) { return hz <= top * 1.0000001; };
    auto addRun = [&] (double from, double to, int perOctave, int order, double overlap, bool narrow)
    {
        const auto spacing = std::pow (2.0, 1.0 / perOctave);
        int count = 0;
        for (auto hz = from; hz > 0.0 && below (hz, to) && count < maxBandsPerRun; hz *= spacing, ++count)
            bands.push_back ({ hz, overlap * hz * (spacing - 1.0), order, narrow, below (hz, wideTop) });
    };
    addRun (lowestHz, wideTop, wideBandsPerOctave, wideOrder, wideOverlap, false);
    addRun (lowestHz, dualTop, narrowBandsPerOctave, narrowOrder, narrowOverlap, true);

    for (auto& band : bands)
    {
        band.level = levelOf (design, band.hz, levelTopFraction);
        const double rate = design.levels[(size_t) band.level].rate;
        const double halfWidth = pi * band.bandwidth / rate;
        const double g = std::pow (2.0, 1.0 / band.order);
        const double beta = (g - std::cos (halfWidth)) / (g - 1.0);
        band.radius = beta - std::sqrt (beta * beta - 1.0);
    }
    return bands;
}

/** Above the two banks, the region banks: their first band as far above the top narrow
    band as the narrow bank's own spacing there, so that no partial falls between the two. */
void designRegionBanks (BankDesign& design, const std::vector<Band>& bands, double sampleRate, double dualTop)
{
    double narrowTop = 0.0;
    for (const auto& band : bands)
        if (band.narrow)
            narrowTop = std::max (narrowTop, band.hz);
    const auto deepestExit = design.levelCount - 1;
    const auto firstSpacing = designRegions (sampleRate, dualTop, dualTop, { true, true, true, true }, deepestExit).spacingHz;
    const auto regionBottom = narrowTop * std::pow (2.0, 1.5 / narrowBandsPerOctave) - 0.5 * firstSpacing;
    auto& regions = design.regions;
    regions[0] = designRegions (sampleRate, regionBottom, up2TopHz, { true, true, true, true }, deepestExit);
    regions[1] = designRegions (sampleRate, regions[0].topHz, upTopHz, { true, true, true, false }, deepestExit);
    regions[2] = designRegions (sampleRate, regions[1].topHz, regionTopHz, { true, true, false, false }, deepestExit);
}

/** The decimators (or interpolators) between the full rate and `level`, at hz. */
std::complex<double> chainResponse (double sampleRate, double hz, int level, bool interpolation)
{
    return halfband::cascade (hz, sampleRate, level, interpolation);
}

/** A band's magnitude at hz, given the decimators' magnitude down to its rate there. */
double bandMagnitude (const BankDesign& design, const Band& band, double hz, double chainMagnitude)
{
    const double rate = design.levels[(size_t) band.level].rate;
    const auto pole = std::polar (band.radius, 2.0 * pi * band.hz / rate);
    const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
    return band.gain * std::pow ((1.0 - band.radius) / std::abs (1.0 - pole * z), (double) band.order) * chainMagnitude;
}

std::array<double, maxRateLevels> chainMagnitudes (const BankDesign& design, double sampleRate, double hz)
{
    std::array<double, maxRateLevels> magnitudes {};
    for (int k = 0; k < design.levelCount; ++k)
        magnitudes[(size_t) k] = std::abs (chainResponse (sampleRate, hz, k, false));
    return magnitudes;
}

/** Gains such that a steady partial sums to unit magnitude in what sounds together: the
    narrow bank with the one above it once a note has settled, the wide bank with it at an
    onset. Each band is scaled by that sum at its centre, a few times over (the responses
    at unit gain worked out once); the region bank's lowest bands, whose gains are fixed,
    sound with both banks there. */
void levelAtCentres (std::vector<Band>& bands, const BankDesign& design, double sampleRate, double dualTop)
{
    auto soundsWith = [] (const Band& a, const Band& b)
    {
        const bool aAbove = ! a.fades, bAbove = ! b.fades;
        return aAbove ? (bAbove || b.narrow) : (bAbove || a.narrow == b.narrow);
    };
    const auto count = bands.size();
    std::vector<double> atCentre (count * count, 0.0); // [b][o]: band o at band b's centre, unit gain
    for (size_t b = 0; b < count; ++b)
    {
        const auto magnitudes = chainMagnitudes (design, sampleRate, bands[b].hz);
        for (size_t o = 0; o < count; ++o)
            if (soundsWith (bands[b], bands[o]))
                atCentre[b * count + o] = bandMagnitude (design, bands[o], bands[b].hz, magnitudes[(size_t) bands[o].level]) / bands[o].gain;
    }
    std::vector<double> fromAbove (count, 0.0);
    for (size_t b = 0; b < count; ++b)
        for (const auto& band : design.regions[0].bands)
            if (band.hz < 2.0 * dualTop)
                fromAbove[b] += regionMagnitude (design.regions[0], band, bands[b].hz);
    for (int pass = 0; pass < 4; ++pass)
    {
        std::vector<double> total (fromAbove);
        for (size_t b = 0; b < count; ++b)
            for (size_t o = 0; o < count; ++o)
                total[b] += bands[o].gain * atCentre[b * count + o];
        for (size_t b = 0; b < count; ++b)
            bands[b].gain /= total[b];
    }
}

/** The sum dips between centres: each bank scaled by its mean over a fine grid inside it. */
void levelBetweenCentres (std::vector<Band>& bands, const BankDesign& design, double sampleRate, double dualTop)
{
    for (const bool narrow : { false, true })
    {
        double sum = 0.0;
        int points = 0;
        for (auto hz = 2.0 * lowestHz; hz <= dualTop / 1.2 && points < maxGridPoints; hz *= std::pow (2.0, 1.0 / 48.0), ++points)
        {
            const auto magnitudes = chainMagnitudes (design, sampleRate, hz);
            for (const auto& band : bands)
                if (band.narrow == narrow || (narrow && ! band.fades))
                    sum += bandMagnitude (design, band, hz, magnitudes[(size_t) band.level]);
        }
        for (auto& band : bands)
            if (band.narrow == narrow && points > 0)
                band.gain *= points / sum;
    }
}

/** From a band at `level` to the output, for the partial at hz: the voice through the
    interpolators, or first through the shifted half-band when sent on as complex. */
std::complex<double> outputResponse (const BankDesign& design, double sampleRate, int voice, double hz, int level, bool faster)
{
    const auto voiceHz = voiceRatios[voice] * hz;
    if (! faster)
        return chainResponse (sampleRate, voiceHz, level, true);
    const auto theta = 2.0 * pi * voiceHz / design.levels[(size_t) level - 1].rate - 0.5 * pi;
    return halfband::interpolatorResponse (theta) * chainResponse (sampleRate, voiceHz, level - 1, true);
}

/** What a block holds of a band of the two-bank range at rate k. */
BandCoefficients bandCoefficients (const BankDesign& design, double sampleRate, const Band& band, int k, bool upFaster, bool fades)
{
    BandCoefficients c;
    const auto& level = design.levels[(size_t) k];
    const double radiansPerHz = 2.0 * pi / level.rate;
    const auto pole = std::polar (band.radius, band.hz * radiansPerHz);
    for (int stage = 0; stage < maxOrder; ++stage)
    {
        c.poleRe[stage] = (float) pole.real();
        c.poleIm[stage] = (float) pole.imag();
    }

    // Twice the gain: a band passes half of a real sinusoid, its positive frequency. The
    // decimators' phase at the centre comes out here; around the centre, the rate chains'
    // group delay times the partial's detuning comes out per sample as a turn of each
    // voice (slopes in radians per radian).
    const auto gain = std::polar (2.0 * band.gain * std::pow (1.0 - band.radius, (double) band.order),
                                  -std::arg (chainResponse (sampleRate, band.hz, k, false)));
    c.inputGainRe = (float) gain.real();
    c.inputGainIm = (float) gain.imag();
    const double step = 1.0e-3 * band.hz;
    const auto chainSlope = -std::arg (chainResponse (sampleRate, band.hz + step, k, false) / chainResponse (sampleRate, band.hz - step, k, false))
                          / (2.0 * step * radiansPerHz);

    for (int v = 0; v < voiceCount; ++v)
    {
        // A voice above the host's band, or a +2 octave voice at the full rate (with no
        // faster rate to carry it), is left out.
        if (voiceRatios[v] * band.hz > outputLimit * sampleRate || (v == up2Voice && k == 0))
            continue;
        const bool faster = (v == upVoice && upFaster) || v == up2Voice;
        const auto response = [&] (double hz) { return outputResponse (design, sampleRate, v, hz, k, faster); };
        const auto tap = std::polar (voiceGain (v) * (band.fades && ! band.narrow ? wideGain[(size_t) v] : 1.0f), -std::arg (response (band.hz)));
        c.tapRe[v] = (float) tap.real();
        c.tapIm[v] = (float) tap.imag();
        const auto outSlope = -std::arg (response (band.hz + step) / response (band.hz - step)) / (2.0 * step * radiansPerHz);
        c.tapSlope[v] = (float) (voiceRatios[v] * chainSlope + outSlope);
    }

    // The phase step is smoothed over the band's own time constant: a real input leaks its
    // negative frequency into every band, which wobbles the step at twice the frequency;
    // the mend would turn that into phase modulation magnified by the band's group delay.
    c.smoothing = (float) (1.0 - band.radius);
    c.slowSmoothing = (float) ((1.0 - band.radius) / bandSlowness);
    c.centreRe = (float) std::cos (band.hz * radiansPerHz);
    c.centreIm = (float) std::sin (band.hz * radiansPerHz);

    c.fadeDecay = fades ? (float) std::exp (-band.hz / (decayCycles * level.rate)) : 1.0f;
    c.fadeStart = fades ? (float) std::exp (holdCycles / decayCycles) : 0.0f;
    for (int u = 0; u < upVoices; ++u)
    {
        c.upFadeDecay[u] = fades ? (float) std::exp (-band.hz / (upDecayCycles[u] * level.rate)) : 1.0f;
        c.upFadeStart[u] = fades ? (float) std::exp (upHoldCycles[u] / upDecayCycles[u]) : 0.0f;
    }
    c.agreement = (float) (1.0 - std::exp (-alignEvery * (1.0 - band.radius) / alignCycles));
    return c;
}

/** Rate k's two banks, from the bands placed there. */
void designLevel (BankDesign& design, double sampleRate, const std::vector<Band>& bands, int k)
{
    auto& level = design.levels[(size_t) k];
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
        set.weighsRepeats = set.fades && ! narrow && design.levelCount > 1;
        set.rate = level.rate;

        // The +1 octave voice goes on as complex where the top band's (2 f) is above what the
        // interpolators pass at this rate (0.4 of it).
        const bool upFaster = k > 0 && ! here.empty() && 2.0 * here.back().hz > 0.4 * level.rate;
        level.hasBands = level.hasBands || ! here.empty();
        level.upFaster = level.upFaster || upFaster;

        for (const auto& band : here)
            set.bands.push_back ({ band.hz, band.radius, band.gain, bandCoefficients (design, sampleRate, band, k, upFaster, set.fades) });
    }
}

/** Each band's partner: the nearest band of the other bank at the same rate (by their
    centres as the runner holds them). */
void findPartners (LevelDesign& level)
{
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
/** A count of samples (looks, lags) for `samples`, rounded, within 1 ... largest: any rate at
    all gives a bounded design. */
int countOf (double samples, int largest = 1 << 20)
{
    return samples >= 1.0 ? (int) std::min (std::round (samples), (double) largest) : 1;
}

/** The smallest power of two at least `samples`, within 1 ... 2^20. */
int powerOfTwoFrom (double samples)
{
    int size = 1;
    while (size < countOf (samples))
        size <<= 1;
    return size;
}

/** The note-start parts for the bank's rates (NoteStarts.h). */
NoteStartDesign designNoteStarts (const BankDesign& bank, double sampleRate)
{
    NoteStartDesign d;
    d.lookEvery = attackLookEvery;
    const auto lookRate = sampleRate / attackLookEvery;
    d.peakStride = countOf (lookRate / attackStrideHz);
    d.peakLag = countOf (attackLagSeconds * lookRate / d.peakStride);
    d.peakDecay = (float) std::exp (-(double) d.peakStride / (attackPeakSeconds * lookRate));
    d.refractoryLooks = countOf (attackRefractorySeconds * lookRate);
    d.handOverLooks = countOf (attackHandOverSeconds * lookRate);

    while (d.finderLevel + 1 < bank.levelCount && bank.levels[(size_t) d.finderLevel + 1].rate >= finderLowestRate)
        ++d.finderLevel;
    const auto rate = bank.levels[(size_t) d.finderLevel].rate;
    d.finderRate = (float) rate;
    d.maxLag = countOf (std::ceil (rate / lowestPitchHz) + 1.0, PeriodFinder::maxLags - 2);
    d.minLag = std::clamp (countOf (std::floor (rate / highestPitchHz)), 2, std::max (2, d.maxLag));
    d.history = powerOfTwoFrom (d.maxLag + 4);
    d.forget = (float) std::exp (-1.0 / (finderMemorySeconds * rate));
    d.lowPass = (float) std::exp (-2.0 * pi * finderLowPassHz / rate);
    d.combHistory = powerOfTwoFrom (combLongestSeconds * sampleRate / 2.0 + 8.0);
    return d;
}
} // namespace

BankDesign designBank (double sampleRate)
{
    BankDesign design;
    const auto levelCount = layOutRates (design, sampleRate);
    design.noteStarts = designNoteStarts (design, sampleRate);

    // Two banks up to the top of the rate holding dualTopHz, the narrow one a band further
    // (its top band lay anywhere up to a semitone below that top, and a partial between it
    // and the region banks was heard by the skirts of both); the region banks above.
    const int dualLevel = levelOf (design, dualTopHz, levelTopFraction);
    const double wideTop = levelTopFraction * design.levels[(size_t) dualLevel].rate;
    const double dualTop = wideTop * std::pow (2.0, 1.0 / narrowBandsPerOctave);
    auto bands = placeBands (design, wideTop, dualTop);
    designRegionBanks (design, bands, sampleRate, dualTop);
    design.boundaryLevel = dualLevel;

    levelAtCentres (bands, design, sampleRate, dualTop);
    levelBetweenCentres (bands, design, sampleRate, dualTop);

    for (int k = 0; k < levelCount; ++k)
    {
        designLevel (design, sampleRate, bands, k);
        findPartners (design.levels[(size_t) k]);
    }

    design.onsetFast = (float) (1.0 - std::exp (-1.0 / (fastSeconds * sampleRate)));
    design.onsetSlow = (float) (1.0 - std::exp (-1.0 / (slowSeconds * sampleRate)));
    return design;
}

void load (BandBlock& block, int l, const BandCoefficients& band) noexcept
{
    for (int stage = 0; stage < maxOrder; ++stage)
    {
        block.poleRe[stage][l] = band.poleRe[stage];
        block.poleIm[stage][l] = band.poleIm[stage];
    }
    block.inputGainRe[l] = band.inputGainRe;
    block.inputGainIm[l] = band.inputGainIm;
    block.smoothing[l] = band.smoothing;
    block.slowSmoothing[l] = band.slowSmoothing;
    block.centreRe[l] = band.centreRe;
    block.centreIm[l] = band.centreIm;
    for (int v = 0; v < voiceCount; ++v)
    {
        block.tapRe[v][l] = band.tapRe[v];
        block.tapIm[v][l] = band.tapIm[v];
        block.tapSlope[v][l] = band.tapSlope[v];
    }
    block.fadeStart[l] = band.fadeStart;
    block.fadeDecay[l] = band.fadeDecay;
    for (int u = 0; u < upVoices; ++u)
    {
        block.upFadeStart[u][l] = band.upFadeStart[u];
        block.upFadeDecay[u][l] = band.upFadeDecay[u];
    }
    block.agreement[l] = band.agreement;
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
    {
        std::fill (block.fadeDecay, block.fadeDecay + lanes, 1.0f);
        std::fill (&block.upFadeDecay[0][0], &block.upFadeDecay[0][0] + upVoices * lanes, 1.0f);
    }

    for (int b = 0; b < set.used; ++b)
    {
        auto [block, l] = set.band (b);
        load (*block, l, design.bands[(size_t) b].coefficients);
        set.partner[(size_t) b] = design.partner[(size_t) b];
    }

    set.gates.assign (design.weighsRepeats ? set.blocks.size() : 0, RepeatGate {});
    for (auto& gate : set.gates)
        gate.rate = (float) design.rate;
    for (int b = 0; b < set.used && design.weighsRepeats; ++b)
        set.gates[(size_t) (b / lanes)].centre[b % lanes] = (float) (2.0 * pi * design.bands[(size_t) b].hz / design.rate);
}
} // namespace live
