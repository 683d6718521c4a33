#include "LiveOctaveEngine.h"

#include "VectorMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double voiceRatios[] = { 0.25, 0.5, 2.0, 4.0 };

// Floors that keep silence finite: a power added before a square root or a division.
constexpr float tinyPower = 1.0e-30f;

// The nearest root turns this slightly towards +90 degrees, so that it stays defined when
// the phasor steps by exactly half a turn.
constexpr float rootBias = 1.0e-6f;

// The bank sees the input within +-inputLimit (NaN as 0), plus a constant far below
// hearing that keeps its states out of the subnormal range in silence.
constexpr float inputLimit = 1.0e4f;
constexpr float antiDenormal = 1.0e-9f;

// Two-path allpass half-bands (elliptic, Valenzuela & Constantinides). Decimation passes
// 0.15 of the input rate and stops from 0.35 (53 dB): the bands sit below 0.2 of the output
// rate, where nothing folds. Interpolation passes 0.2 of the output rate and stops from 0.3
// (53 dB): every voice of a level lies below 0.4 of its rate.
constexpr float decimatorPath0 = 0.15760561f, decimatorPath1 = 0.61484048f;
constexpr float interpolatorPath0[2] = { 0.12845635f, 0.7906755f };
constexpr float interpolatorPath1 = 0.42956674f;

inline float allpass (float a, float x, float& lastIn, float& lastOut) noexcept
{
    const auto y = a * (x - lastOut) + lastIn;
    lastIn = x;
    lastOut = y;
    return y;
}

// The same section with z^-1 -> -z^-1: the half-band moved up by a quarter of its rate.
inline float shiftedAllpass (float a, float x, float& lastIn, float& lastOut) noexcept
{
    const auto y = a * (x + lastOut) - lastIn;
    lastIn = x;
    lastOut = y;
    return y;
}

/** The allpass section on four lanes at once. */
inline void allpassLanes (float a, const float* __restrict x, float* __restrict lastIn, float* __restrict lastOut,
                          float* __restrict y) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        const auto r = a * (x[v] - lastOut[v]) + lastIn[v];
        lastIn[v] = x[v];
        lastOut[v] = r;
        y[v] = r;
    }
}

std::complex<double> allpassResponse (double a, double phi)
{
    const auto z = std::polar (1.0, -phi);
    return (a + z) / (1.0 + a * z);
}

/** Response of a two-path half-band at theta radians per sample of its fast rate. */
std::complex<double> halfBandResponse (std::initializer_list<float> path0, std::initializer_list<float> path1, double theta)
{
    std::complex<double> a0 = 1.0, a1 = 1.0;
    for (auto a : path0)
        a0 *= allpassResponse (a, 2.0 * theta);
    for (auto a : path1)
        a1 *= allpassResponse (a, 2.0 * theta);
    return 0.5 * (a0 + std::polar (1.0, -theta) * a1);
}

std::complex<double> decimatorResponse (double theta)
{
    return halfBandResponse ({ decimatorPath0 }, { decimatorPath1 }, theta);
}

std::complex<double> interpolatorResponse (double theta)
{
    return halfBandResponse ({ interpolatorPath0[0], interpolatorPath0[1] }, { interpolatorPath1 }, theta);
}

/** e^{jx} for |x| up to 5 (held there beyond): Taylor at x / 4, squared twice; within 1e-4.
    The +2 octave voice of a band at a low rate turns by several radians across the band. */
inline void turn (float x, float& c, float& s) noexcept
{
    const auto q = 0.25f * std::min (std::max (x, -5.0f), 5.0f);
    const auto q2 = q * q;
    auto cq = 1.0f - q2 * (0.5f - q2 * (1.0f / 24.0f - q2 * (1.0f / 720.0f)));
    auto sq = q * (1.0f - q2 * (1.0f / 6.0f - q2 * (1.0f / 120.0f)));
    for (int square = 0; square < 2; ++square)
    {
        const auto r = cq * cq - sq * sq;
        sq = 2.0f * cq * sq;
        cq = r;
    }
    c = cq;
    s = sq;
}

/** The unit square root of u nearest the last root h: the direction of h + u conj(h). */
inline void nearestRoot (float ur, float ui, float& hr, float& hi) noexcept
{
    const auto nr = hr + (ur * hr + ui * hi) - rootBias * hi;
    const auto ni = hi + (ui * hr - ur * hi) + rootBias * hr;
    const auto norm = 1.0f / std::sqrt (nr * nr + ni * ni);
    hr = nr * norm;
    hi = ni * norm;
}

/** Quarter turns k (0 ... 3) such that r is nearest j^k (whole numbers held as floats, so
    that the loops vectorise). */
inline float quarterTurns (float re, float im) noexcept
{
    return std::abs (re) >= std::abs (im) ? (re >= 0.0f ? 0.0f : 2.0f) : (im > 0.0f ? 1.0f : 3.0f);
}

/** (re, im) times j^-k for k in 0 ... 3. */
inline void turnBack (float k, float& re, float& im) noexcept
{
    const auto r = re, i = im;
    re = k == 0.0f ? r : (k == 1.0f ? i : (k == 2.0f ? -r : -i));
    im = k == 0.0f ? i : (k == 1.0f ? -r : (k == 2.0f ? -i : r));
}

/** Sum of eight lanes as halves folded together (the same order on every vector width). */
inline float sumLanes (const float (&values)[8]) noexcept
{
    float half[4];
    for (int i = 0; i < 4; ++i)
        half[i] = values[i] + values[i + 4];
    return (half[0] + half[2]) + (half[1] + half[3]);
}
} // namespace

//==============================================================================
void LiveOctaveEngine::BandBlock::clear() noexcept
{
    for (int l = 0; l < lanes; ++l)
    {
        for (int k = 0; k < maxOrder; ++k)
            stageRe[k][l] = stageIm[k][l] = 0.0f;
        lastRe[l] = lastIm[l] = stepRe[l] = stepIm[l] = slowMagnitude[l] = 0.0f;
        halfRe[l] = quarterRe[l] = 1.0f;
        halfIm[l] = quarterIm[l] = 0.0f;
        fade[l] = 0.0f;
        lowerRe[l] = lowerIm[l] = partnerRe[l] = partnerIm[l] = 0.0f;
        unitRe[l] = unitIm[l] = heard[l] = detune[l] = 0.0f;
    }
}

//==============================================================================
void LiveOctaveEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The deepest rate still holds the lowest band below levelTopFraction of its rate.
    int deepest = 0;
    while (deepest + 1 < maxRateLevels)
    {
        const auto rate = sampleRate / (double) (1 << (deepest + 1));
        if (rate < lowestLevelRate || lowestHz > levelTopFraction * rate)
            break;
        ++deepest;
    }
    levelCount = deepest + 1;

    for (int k = 0; k < maxRateLevels; ++k)
    {
        rateLevels[(size_t) k] = RateLevel {};
        rateLevels[(size_t) k].rate = sampleRate / (double) (1 << k);
    }

    buildBanks();

    // Each band's partner: the nearest band of the other bank at the same rate.
    for (int k = 0; k < levelCount; ++k)
    {
        auto& level = rateLevels[(size_t) k];
        for (auto* set : { &level.wide, &level.narrow })
        {
            auto& other = set == &level.wide ? level.narrow : level.wide;
            set->partner.assign (set->blocks.size() * lanes, { nullptr, 0 });
            for (int b = 0; b < set->used; ++b)
            {
                int best = -1;
                for (int c = 0; c < other.used; ++c)
                    if (best < 0 || std::abs (std::log (other.centreHz[(size_t) c] / set->centreHz[(size_t) b]))
                                        < std::abs (std::log (other.centreHz[(size_t) best] / set->centreHz[(size_t) b])))
                        best = c;
                if (best >= 0)
                    set->partner[(size_t) b] = other.band (best);
            }
        }
    }

    fastCoefficient = (float) (1.0 - std::exp (-1.0 / (fastSeconds * sampleRate)));
    slowCoefficient = (float) (1.0 - std::exp (-1.0 / (slowSeconds * sampleRate)));

    levelGlides.prepare (sampleRate);

    reset();
}

void LiveOctaveEngine::buildBanks()
{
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
        while (k + 1 < levelCount && hz <= fraction * rateLevels[(size_t) k + 1].rate)
            ++k;
        return k;
    };

    // Two banks up to the top of the rate holding dualTopHz; one bank of steep bands above,
    // at faster rates only (a rate's bands share one order and one crossfade).
    const int dualLevel = levelOf (dualTopHz, levelTopFraction);
    const double dualTop = levelTopFraction * rateLevels[(size_t) dualLevel].rate;
    std::vector<Band> bands;
    auto addRun = [&] (double from, double to, int perOctave, int order, double overlap, bool narrow, bool fades)
    {
        const auto spacing = std::pow (2.0, 1.0 / perOctave);
        for (auto hz = from; hz <= to * 1.0000001; hz *= spacing)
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
        const double rate = rateLevels[(size_t) band.level].rate;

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
            const auto theta = 2.0 * pi * hz / rateLevels[(size_t) i].rate;
            response *= interpolation ? interpolatorResponse (theta) : decimatorResponse (theta);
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
        const auto theta = 2.0 * pi * voiceHz / rateLevels[(size_t) level - 1].rate - 0.5 * pi;
        return interpolatorResponse (theta) * chainResponse (voiceHz, level - 1, true);
    };

    // A band's magnitude at hz, given the decimators' magnitude down to its rate there
    // (worked out once per frequency and rate, not per band).
    auto response = [&] (const Band& band, double hz, double chainMagnitude)
    {
        const double rate = rateLevels[(size_t) band.level].rate;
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
        for (auto hz = 2.0 * lowestHz; hz <= (narrow ? dualTop : highestHz) / 1.2; hz *= std::pow (2.0, 1.0 / 48.0), ++points)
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
        auto& level = rateLevels[(size_t) k];
        for (bool narrow : { false, true })
        {
            auto& set = narrow ? level.narrow : level.wide;
            std::vector<Band> here;
            for (const auto& band : bands)
                if (band.level == k && band.narrow == narrow)
                    here.push_back (band);

            set.used = (int) here.size();
            set.order = here.empty() ? 0 : here.front().order;
            set.narrow = narrow;
            set.fades = ! here.empty() && here.front().fades;
            set.blocks.assign ((size_t) ((set.used + lanes - 1) / lanes), BandBlock {});
            set.centreHz.assign (set.blocks.size() * lanes, 0.0f);
            for (auto& block : set.blocks)
                std::fill (block.fadeDecay, block.fadeDecay + lanes, 1.0f);

            // The +1 octave voice goes on as complex where the top band's (2 f) is above what
            // the interpolators pass at this rate (0.4 of it).
            const bool upFaster = k > 0 && set.used > 0 && 2.0 * here.back().hz > 0.4 * level.rate;
            level.hasBands = level.hasBands || set.used > 0;
            level.upFaster = level.upFaster || upFaster;

            for (int b = 0; b < set.used; ++b)
            {
                const auto& band = here[(size_t) b];
                auto& block = set.blocks[(size_t) (b / lanes)];
                const int l = b % lanes;
                const double radiansPerHz = 2.0 * pi / level.rate;
                const auto pole = std::polar (band.radius, band.hz * radiansPerHz);

                set.centreHz[(size_t) b] = (float) band.hz;
                block.poleRe[l] = (float) pole.real();
                block.poleIm[l] = (float) pole.imag();

                // Twice the gain: a band passes half of a real sinusoid, its positive
                // frequency. The decimators' phase at the centre comes out here; around the
                // centre, the rate chains' group delay times the partial's detuning comes
                // out per sample as a turn of each voice (slopes in radians per radian).
                const auto gain = std::polar (2.0 * band.gain * std::pow (1.0 - band.radius, (double) band.order),
                                              -std::arg (chainResponse (band.hz, k, false)));
                block.inputGainRe[l] = (float) gain.real();
                block.inputGainIm[l] = (float) gain.imag();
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
                    block.tapRe[v][l] = (float) tap.real();
                    block.tapIm[v][l] = (float) tap.imag();
                    const auto outSlope = -std::arg (outputResponse (v, band.hz + step, k, faster) / outputResponse (v, band.hz - step, k, faster))
                                        / (2.0 * step * radiansPerHz);
                    block.tapSlope[v][l] = (float) (voiceRatios[v] * chainSlope + outSlope);
                }

                // The phase step is smoothed over the band's own time constant: a real input
                // leaks its negative frequency into every band, which wobbles the step at
                // twice the frequency; the mend would turn that into phase modulation
                // magnified by the band's group delay.
                block.smoothing[l] = (float) (1.0 - band.radius);
                block.slowSmoothing[l] = (float) ((1.0 - band.radius) / bandSlowness);
                block.centreRe[l] = (float) std::cos (band.hz * radiansPerHz);
                block.centreIm[l] = (float) std::sin (band.hz * radiansPerHz);

                block.fadeDecay[l] = set.fades ? (float) std::exp (-band.hz / (decayCycles * level.rate)) : 1.0f;
                block.fadeStart[l] = set.fades ? (float) std::exp (holdCycles / decayCycles) : 0.0f;
                block.agreement[l] = (float) (1.0 - std::exp (-alignEvery * (1.0 - band.radius) / alignCycles));
            }
        }
    }
}

void LiveOctaveEngine::reset() noexcept
{
    clearBank();
    levelGlides.reset();
}

void LiveOctaveEngine::clearBank() noexcept
{
    for (int k = 0; k < levelCount; ++k)
    {
        auto& level = rateLevels[(size_t) k];
        for (auto* set : { &level.wide, &level.narrow })
            for (auto& block : set->blocks)
                block.clear();
        std::fill (level.decimatorIn, level.decimatorIn + 2, 0.0f);
        std::fill (level.decimatorOut, level.decimatorOut + 2, 0.0f);
        level.evenPath = 0.0f;
        std::fill (level.sums, level.sums + voiceCount, 0.0f);
        std::fill (level.fasterRe, level.fasterRe + 2, 0.0f);
        std::fill (level.fasterIm, level.fasterIm + 2, 0.0f);
        level.interpolator = {};
        level.fasterInterpolator = {};
        std::fill (level.pending, level.pending + voiceCount, 0.0f);
    }
    clock = 0;
    fastLevel = slowLevel = 0.0f;
    bankRunning = false;
}

//==============================================================================
template <int order>
TOVRELIN_WIDER_ON_AVX2 void LiveOctaveEngine::runBands (BandSet& set, float x, float inputLevel, ActiveVoices active, LaneSums& sums) noexcept
{
    static_assert (order % 2 == 0, "the mend's magnitude is taken without a square root");

    // The bank's crossfade weight is base + slope min (fade, 1): the narrow bank 1 - fade,
    // the wide one fade where a narrow one runs beside it, else 1 (fade above 1 holds).
    const float weightBase = set.narrow || ! set.fades ? 1.0f : 0.0f;
    const float weightSlope = ! set.fades ? 0.0f : (set.narrow ? -1.0f : 1.0f);
    // Both banks of the two-bank range watch for onsets: the wide one for louder notes, the
    // narrow one (which keeps partials apart) also for a new pitch at the same level. A band
    // counts only while it carries a fair share of the input's level: bands between
    // partials swing as those beat.
    const bool watchesOnsets = set.fades;
    const auto risingFloor = (set.narrow ? narrowOnsetShare : bandOnsetShare) * inputLevel + onsetFloor;
    float rising[lanes] {};

    for (auto& k : set.blocks)
    {
        for (int l = 0; l < lanes; ++l)
        {
            const auto pr = k.poleRe[l], pim = k.poleIm[l];

            // The cascade: each section s <- input + pole s.
            auto re = k.stageRe[0][l] * pr - k.stageIm[0][l] * pim + x * k.inputGainRe[l];
            auto im = k.stageRe[0][l] * pim + k.stageIm[0][l] * pr + x * k.inputGainIm[l];
            k.stageRe[0][l] = re;
            k.stageIm[0][l] = im;
            for (int s = 1; s < order; ++s)
            {
                const auto r = k.stageRe[s][l] * pr - k.stageIm[s][l] * pim + re;
                const auto i = k.stageRe[s][l] * pim + k.stageIm[s][l] * pr + im;
                k.stageRe[s][l] = re = r;
                k.stageIm[s][l] = im = i;
            }
            const auto magnitude = std::sqrt (re * re + im * im + tinyPower);

            // The step from the last sample, z conj(last z), smoothed; as a unit phasor it
            // is e^{j omega} at the instantaneous frequency.
            const auto stepRe = re * k.lastRe[l] + im * k.lastIm[l];
            const auto stepIm = im * k.lastRe[l] - re * k.lastIm[l];
            const auto sr = k.stepRe[l] + (stepRe - k.stepRe[l]) * k.smoothing[l];
            const auto si = k.stepIm[l] + (stepIm - k.stepIm[l]) * k.smoothing[l];
            k.stepRe[l] = sr;
            k.stepIm[l] = si;
            k.lastRe[l] = re;
            k.lastIm[l] = im;
            const auto toUnit = 1.0f / std::sqrt (sr * sr + si * si + tinyPower);
            const auto ur = sr * toUnit, ui = si * toUnit;

            // sin (omega - centre): the partial's detuning from the band's centre.
            k.detune[l] = ui * k.centreRe[l] - ur * k.centreIm[l];

            // The mend: the band's phase at omega is -order arg (1 - pole e^{-j omega}), so
            // z (1 - pole e^{-j omega})^order carries the partial's own phase. Its magnitude
            // is |z| |d|^order.
            const auto dr = 1.0f - (pr * ur + pim * ui);
            const auto di = pr * ui - pim * ur;
            auto mr = dr, mi = di;
            for (int s = 1; s < order; ++s)
            {
                const auto r = mr * dr - mi * di;
                mi = mr * di + mi * dr;
                mr = r;
            }
            auto dPower = 1.0f;
            for (int s = 0; s < order / 2; ++s)
                dPower *= dr * dr + di * di;
            const auto toQ = 1.0f / (magnitude * dPower + tinyPower);
            k.unitRe[l] = (re * mr - im * mi) * toQ;
            k.unitIm[l] = (re * mi + im * mr) * toQ;

            const auto fade = k.fade[l];
            k.heard[l] = magnitude * (weightBase + weightSlope * std::min (fade, 1.0f));
            k.fade[l] = fade * k.fadeDecay[l];

            // A new note without a new attack: the band rising well above its slow average.
            const auto slow = k.slowMagnitude[l] + (magnitude - k.slowMagnitude[l]) * k.slowSmoothing[l];
            k.slowMagnitude[l] = slow;
            rising[l] = magnitude > onsetRatio * slow + risingFloor ? 1.0f : rising[l];
        }

        // The up voices: the mended phasor squared (once more for the +2 octave voice).
        auto addUpVoice = [&k] (auto fourthPower, int voice, float* sumRe, float* sumIm)
        {
#pragma GCC unroll 1
            for (int l = 0; l < lanes; ++l)
            {
                const auto ur = k.unitRe[l], ui = k.unitIm[l];
                auto sr = ur * ur - ui * ui, si = 2.0f * ur * ui;
                if constexpr (decltype (fourthPower)::value)
                {
                    const auto fr = sr * sr - si * si;
                    si = 2.0f * sr * si;
                    sr = fr;
                }
                float c, s;
                turn (k.tapSlope[voice][l] * k.detune[l], c, s);
                const auto pr = (sr * c - si * s) * k.heard[l], pim = (sr * s + si * c) * k.heard[l];
                sumRe[l] += pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l];
                sumIm[l] += pr * k.tapIm[voice][l] + pim * k.tapRe[voice][l];
            }
        };

        if (active.up)
            addUpVoice (std::false_type {}, upVoice, sums.upRe, sums.upIm);
        if (active.up2)
            addUpVoice (std::true_type {}, up2Voice, sums.up2Re, sums.up2Im);

        // Both down voices follow the fourth root (the alignment turns it); the square root
        // is its square.
        if (active.sub || active.sub2)
#pragma GCC unroll 1
            for (int l = 0; l < lanes; ++l)
            {
                nearestRoot (k.unitRe[l], k.unitIm[l], k.halfRe[l], k.halfIm[l]);
                nearestRoot (k.halfRe[l], k.halfIm[l], k.quarterRe[l], k.quarterIm[l]);
                const auto qr = k.quarterRe[l], qi = k.quarterIm[l];
                k.halfRe[l] = qr * qr - qi * qi;
                k.halfIm[l] = 2.0f * qr * qi;
            }

        // The down voices' turns are small (slopes below one): e^{jx} to second order.
        auto addDownVoice = [&k] (int voice, const float* rootRe, const float* rootIm, float* sum)
        {
#pragma GCC unroll 1
            for (int l = 0; l < lanes; ++l)
            {
                const auto angle = k.tapSlope[voice][l] * k.detune[l];
                const auto c = 1.0f - 0.5f * angle * angle;
                const auto hr = rootRe[l], hi = rootIm[l];
                const auto pr = hr * c - hi * angle, pim = hr * angle + hi * c;
                sum[l] += k.heard[l] * (pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l]);
            }
        };

        if (active.sub)
            addDownVoice (subVoice, k.halfRe, k.halfIm, sums.sub);
        if (active.sub2)
            addDownVoice (sub2Voice, k.quarterRe, k.quarterIm, sums.sub2);
    }

    if (watchesOnsets)
        sums.rising = sums.rising || sumLanes (rising) > 0.0f;
}

//==============================================================================
LiveOctaveEngine::BandSet* LiveOctaveEngine::sameBank (const BandSet& set, int level) noexcept
{
    if (level < 0 || level >= levelCount)
        return nullptr;
    auto& other = set.narrow ? rateLevels[(size_t) level].narrow : rateLevels[(size_t) level].wide;
    return other.used > 0 ? &other : nullptr;
}

TOVRELIN_WIDER_ON_AVX2 void LiveOctaveEngine::align (int deepestLevel) noexcept
{
    // A band's fourth root may stand a quarter turn (or more) from that of another band
    // carrying the same partial. Two bands carry the same partial when their mended
    // phasors agree, steadily: every band keeps the smoothed product of its phasor with
    // the conjugate of its lower neighbour's (in its bank) and of its partner's (in the
    // other bank), which stays near 1 for one partial and averages away for two. A band
    // turns its root to that of its loudest such neighbour, if that one is louder.
    // Neighbours at another rate count only when that rate runs now (deepestLevel and up).
    for (int k = 0; k <= deepestLevel; ++k)
        for (auto* set : { &rateLevels[(size_t) k].wide, &rateLevels[(size_t) k].narrow })
        {
            if (set->used == 0)
                continue;
            auto* deeper = k < deepestLevel ? sameBank (*set, k + 1) : nullptr;
            auto [lastBlock, lastLane] = deeper != nullptr ? deeper->band (deeper->used - 1) : std::pair<BandBlock*, int> { nullptr, 0 };

            for (size_t i = 0; i < set->blocks.size(); ++i)
            {
                auto& q = set->blocks[i];
                // The lower neighbours' unit phasors and loudness: the lane below, or the top
                // of the block (or rate) below.
                q.belowRe[0] = lastBlock != nullptr ? lastBlock->unitRe[lastLane] : 0.0f;
                q.belowIm[0] = lastBlock != nullptr ? lastBlock->unitIm[lastLane] : 0.0f;
                q.belowHeard[0] = lastBlock != nullptr ? lastBlock->heard[lastLane] : -1.0f;
                for (int l = 1; l < lanes; ++l)
                {
                    q.belowRe[l] = q.unitRe[l - 1];
                    q.belowIm[l] = q.unitIm[l - 1];
                    q.belowHeard[l] = q.heard[l - 1];
                }
                lastBlock = &q;
                lastLane = lanes - 1;

                for (int l = 0; l < lanes; ++l)
                {
                    const auto& [partner, lane] = set->partner[i * lanes + (size_t) l];
                    q.otherRe[l] = partner != nullptr ? partner->unitRe[lane] : 0.0f;
                    q.otherIm[l] = partner != nullptr ? partner->unitIm[lane] : 0.0f;
                    q.otherHeard[l] = partner != nullptr ? partner->heard[lane] : -1.0f;
                }

                // Smooth the agreements (one with no neighbour stays as it was).
                for (int l = 0; l < lanes; ++l)
                {
                    const auto ur = q.unitRe[l], ui = q.unitIm[l];
                    const auto hasBelow = q.belowHeard[l] >= 0.0f ? q.agreement[l] : 0.0f;
                    const auto hasOther = q.otherHeard[l] >= 0.0f ? q.agreement[l] : 0.0f;
                    q.lowerRe[l] += hasBelow * (ur * q.belowRe[l] + ui * q.belowIm[l] - q.lowerRe[l]);
                    q.lowerIm[l] += hasBelow * (ui * q.belowRe[l] - ur * q.belowIm[l] - q.lowerIm[l]);
                    q.partnerRe[l] += hasOther * (ur * q.otherRe[l] + ui * q.otherIm[l] - q.partnerRe[l]);
                    q.partnerIm[l] += hasOther * (ui * q.otherRe[l] - ur * q.otherIm[l] - q.partnerIm[l]);
                }
            }
        }

    // Pick the loudest louder neighbour that agrees, and fetch its root.
    for (int k = 0; k <= deepestLevel; ++k)
        for (auto* set : { &rateLevels[(size_t) k].wide, &rateLevels[(size_t) k].narrow })
        {
            if (set->used == 0)
                continue;
            auto* deeper = k < deepestLevel ? sameBank (*set, k + 1) : nullptr;
            auto* higher = sameBank (*set, k - 1);
            auto bandAt = [&] (int b) -> std::pair<BandBlock*, int>
            {
                if (b < 0)
                    return deeper != nullptr ? deeper->band (deeper->used - 1) : std::pair<BandBlock*, int> { nullptr, 0 };
                if (b >= set->used)
                    return higher != nullptr ? higher->band (0) : std::pair<BandBlock*, int> { nullptr, 0 };
                return set->band (b);
            };

            for (int b = 0; b < set->used; ++b)
            {
                auto [q, l] = bandAt (b);
                auto loudest = q->heard[l];
                const BandBlock* leader = nullptr;
                int leaderLane = 0;

                const auto below = bandAt (b - 1);
                if (below.first != nullptr && q->belowHeard[l] > loudest && q->lowerRe[l] > sameness)
                {
                    loudest = q->belowHeard[l];
                    leader = below.first;
                    leaderLane = below.second;
                }
                // The upper neighbour's agreement with this band is its `lower`; at another rate
                // only when that rate runs now (always, for the faster one).
                const auto above = bandAt (b + 1);
                if (above.first != nullptr && above.first->heard[above.second] > loudest && above.first->lowerRe[above.second] > sameness)
                {
                    loudest = above.first->heard[above.second];
                    leader = above.first;
                    leaderLane = above.second;
                }
                const auto& [partner, partnerLane] = set->partner[(size_t) b];
                if (partner != nullptr && q->otherHeard[l] > loudest && q->partnerRe[l] > sameness)
                {
                    leader = partner;
                    leaderLane = partnerLane;
                }

                q->otherRe[l] = leader != nullptr ? leader->quarterRe[leaderLane] : q->quarterRe[l];
                q->otherIm[l] = leader != nullptr ? leader->quarterIm[leaderLane] : q->quarterIm[l];
            }
        }

    // Turn each root by the whole quarter turns between it and its leader's; the square
    // root follows as its square.
    for (int k = 0; k <= deepestLevel; ++k)
        for (auto* set : { &rateLevels[(size_t) k].wide, &rateLevels[(size_t) k].narrow })
            for (auto& q : set->blocks)
                for (int l = 0; l < lanes; ++l)
                {
                    auto wr = q.quarterRe[l], wi = q.quarterIm[l];
                    const auto re = wr * q.otherRe[l] + wi * q.otherIm[l];
                    const auto im = wi * q.otherRe[l] - wr * q.otherIm[l];
                    turnBack (quarterTurns (re, im), wr, wi);
                    q.quarterRe[l] = wr;
                    q.quarterIm[l] = wi;
                    q.halfRe[l] = wr * wr - wi * wi;
                    q.halfIm[l] = 2.0f * wr * wi;
                }
}

//==============================================================================
bool LiveOctaveEngine::runLevel (RateLevel& level, float x, float inputLevel, ActiveVoices active) noexcept
{
    LaneSums perLane {};
    for (auto* set : { &level.wide, &level.narrow })
        switch (set->order)
        {
            case 2: runBands<2> (*set, x, inputLevel, active, perLane); break;
            case 4: runBands<4> (*set, x, inputLevel, active, perLane); break;
            default: break; // no bands here
        }

    level.sums[sub2Voice] = sumLanes (perLane.sub2);
    level.sums[subVoice] = sumLanes (perLane.sub);
    const auto upRe = sumLanes (perLane.upRe), upIm = sumLanes (perLane.upIm);
    const auto up2Re = sumLanes (perLane.up2Re), up2Im = sumLanes (perLane.up2Im);
    level.sums[upVoice] = level.upFaster ? 0.0f : upRe;
    level.fasterRe[0] = level.upFaster ? upRe : 0.0f;
    level.fasterIm[0] = level.upFaster ? upIm : 0.0f;

    // At the full rate there is no faster rate: a +2 octave voice there is real.
    const bool top = &level == &rateLevels[0];
    level.sums[up2Voice] = top ? up2Re : 0.0f;
    level.fasterRe[1] = top ? 0.0f : up2Re;
    level.fasterIm[1] = top ? 0.0f : up2Im;
    return perLane.rising;
}

void LiveOctaveEngine::startCrossfade() noexcept
{
    for (int k = 0; k < levelCount; ++k)
        for (auto* set : { &rateLevels[(size_t) k].wide, &rateLevels[(size_t) k].narrow })
            if (set->fades)
                for (auto& block : set->blocks)
                    std::copy (block.fadeStart, block.fadeStart + lanes, block.fade);
}

void LiveOctaveEngine::process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept
{
    const auto on = levelGlides.follow (levels, n);
    const ActiveVoices active { on[sub2Voice], on[subVoice], on[upVoice], on[up2Voice] };
    auto& directLevel = levelGlides.direct;

    // With every shifted voice silent the bank stops and forgets its state, so that a voice
    // that comes back starts from silence rather than replaying the note it stopped on.
    if (! (active.sub2 || active.sub || active.up || active.up2))
    {
        if (bankRunning)
            clearBank();
        for (int i = 0; i < n; ++i)
            voiceBus[i] = directLevel.next() * monoIn[i];
        return;
    }
    bankRunning = true;

    float levelInput[maxRateLevels] {};
    for (int i = 0; i < n; ++i)
    {
        const auto in = monoIn[i];
        const auto x = (std::abs (in) <= inputLimit ? in : (in > 0.0f ? inputLimit : (in < 0.0f ? -inputLimit : 0.0f)))
                     + antiDenormal;

        // Onsets: the input's fast level jumping above its slow one.
        const auto rectified = std::abs (x);
        fastLevel += (rectified - fastLevel) * fastCoefficient;
        slowLevel += (rectified - slowLevel) * slowCoefficient;
        bool onset = fastLevel > onsetRatio * slowLevel + onsetFloor;

        // Down the rates: level k runs when the clock's k lowest bits are all ones, on the
        // decimated output of the level above (whose even samples wait in its path 1).
        levelInput[0] = x;
        int depth = 0;
        while (depth + 1 < levelCount)
        {
            auto& next = rateLevels[(size_t) depth + 1];
            const auto y = levelInput[depth];
            if (((clock >> depth) & 1u) == 0)
            {
                next.evenPath = allpass (decimatorPath1, y, next.decimatorIn[1], next.decimatorOut[1]);
                break;
            }
            levelInput[++depth] = 0.5f * (allpass (decimatorPath0, y, next.decimatorIn[0], next.decimatorOut[0]) + next.evenPath);
        }

        for (int k = 0; k <= depth; ++k)
            if (rateLevels[(size_t) k].hasBands)
                onset = runLevel (rateLevels[(size_t) k], levelInput[k], slowLevel, active) || onset;
        if (onset)
            startCrossfade();

        // The roots: every alignEvery samples of each rate that runs now.
        if (active.sub || active.sub2)
        {
            int alignDepth = -1;
            for (int k = 0; k <= depth; ++k)
                if (((clock + 1) & (std::uint32_t) ((alignEvery << k) - 1)) == 0)
                    alignDepth = k;
            if (alignDepth >= 0)
                align (alignDepth);
        }

        // Back up the rates: each level's voices through its interpolator give this sample
        // of the faster level and leave the next one pending.
        float below[voiceCount] {};
        if (depth + 1 < levelCount)
            for (int v = 0; v < voiceCount; ++v)
                below[v] = rateLevels[(size_t) depth + 1].pending[v];
        for (int k = depth; k > 0; --k)
        {
            auto& level = rateLevels[(size_t) k];
            auto& h = level.interpolator;
            static_assert (voiceCount == 4);
            float lane[voiceCount], y[voiceCount];
            for (int v = 0; v < voiceCount; ++v)
                lane[v] = level.sums[v] + below[v];
            allpassLanes (interpolatorPath0[0], lane, h.in[0], h.out[0], y);
            allpassLanes (interpolatorPath0[1], y, h.in[1], h.out[1], below);
            allpassLanes (interpolatorPath1, lane, h.in[2], h.out[2], level.pending);

            // The complex voices: the half-band moved up by a quarter of the faster rate
            // (z^-1 -> -z^-1, path 1 times j). Only the real part of its output is needed,
            // so path 0 takes the real part of the input and path 1 the imaginary part.
            if (level.hasBands)
            {
                auto& f = level.fasterInterpolator;
                for (int c = 0; c < 2; ++c)
                {
                    const int v = c == 0 ? upVoice : up2Voice;
                    const auto z = shiftedAllpass (interpolatorPath0[0], level.fasterRe[c], f.in[0][c], f.out[0][c]);
                    below[v] += shiftedAllpass (interpolatorPath0[1], z, f.in[1][c], f.out[1][c]);
                    level.pending[v] -= shiftedAllpass (interpolatorPath1, level.fasterIm[c], f.in[2][c], f.out[2][c]);
                }
            }
        }
        for (int v = 0; v < voiceCount; ++v)
            below[v] += rateLevels[0].sums[v];

        // Each voice's level applies here, and only here.
        float gains[voiceCount];
        for (int v = 0; v < voiceCount; ++v)
            gains[v] = on[(size_t) v] ? levelGlides.voices[(size_t) v].next() : 0.0f;

        voiceBus[i] = directLevel.next() * in
                    + (gains[sub2Voice] * below[sub2Voice] + gains[subVoice] * below[subVoice])
                    + (gains[upVoice] * below[upVoice] + gains[up2Voice] * below[up2Voice]);
        ++clock;
    }
}
