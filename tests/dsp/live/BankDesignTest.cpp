// Each band of the Live bank as designed, against its closed-form response: a sinusoid
// run down the rate tree and through the band (alone, as the runner runs it) must come
// out as the band's coefficients and the half-bands' allpass sections say, in magnitude
// and phase; and at its centre, in phase with the input (the decimators' phase taken
// out) at the band's gain. Whatever the layout: every band of every rate is checked.

#include "dsp/live/BandRunner.h"
#include "dsp/live/BankDesign.h"
#include "dsp/live/RateTree.h"
#include "dsp/live/RegionBank.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

namespace
{
using namespace live;
using Complex = std::complex<double>;
constexpr double pi = 3.141592653589793;

// A two-path half-band: 0.5 (A0(z^2) + z^-1 A1(z^2)), each path a chain of first-order
// allpass sections (a + z^-1) / (1 + a z^-1), at theta radians per sample.
Complex halfBand (std::initializer_list<double> path0, std::initializer_list<double> path1, double theta)
{
    const auto zInverse2 = std::polar (1.0, -2.0 * theta);
    Complex a0 = 1.0, a1 = 1.0;
    for (const auto a : path0)
        a0 *= (a + zInverse2) / (1.0 + a * zInverse2);
    for (const auto a : path1)
        a1 *= (a + zInverse2) / (1.0 + a * zInverse2);
    return 0.5 * (a0 + std::polar (1.0, -theta) * a1);
}

// The decimators from the full rate down to rate `level`, at hz.
Complex decimatorChain (double hz, double sampleRate, int level)
{
    Complex response = 1.0;
    for (int i = 0; i < level; ++i)
        response *= halfBand ({ halfband::decimatorPath0 }, { halfband::decimatorPath1 }, 2.0 * pi * hz / (sampleRate / (1 << i)));
    return response;
}

struct Placed
{
    int level;
    const BandSetDesign* set;
    size_t index;
};

std::vector<Placed> everyBand (const BankDesign& design)
{
    std::vector<Placed> bands;
    for (int k = 0; k < design.levelCount; ++k)
        for (const auto* set : { &design.levels[(size_t) k].wide, &design.levels[(size_t) k].narrow })
            for (size_t b = 0; b < set->bands.size(); ++b)
                bands.push_back ({ k, set, b });
    return bands;
}

// The band's complex output after `seconds` of cos (2 pi hz t) at the full rate, and the
// tick it came at.
std::pair<Complex, long> runBand (const Placed& placed, const BankDesign& design, double sampleRate, double hz, double seconds)
{
    LevelBanks alone;
    BandSetDesign one = *placed.set;
    one.bands = { placed.set->bands[placed.index] };
    one.partner = { -1 };
    load (alone.wide, one);
    alone.hasBands = true;

    bool hasBands[maxRateLevels] {};
    RateTree tree;
    tree.prepare (design.levelCount, hasBands);

    LevelVoices voices, repeating;
    float levelInput[maxRateLevels] {};
    const auto ticks = (long) (seconds * sampleRate);
    long lastRun = -1;
    for (long n = 0; n < ticks; ++n)
    {
        const auto x = (float) std::cos (2.0 * pi * hz * (double) n / sampleRate);
        const auto depth = tree.descend (x, (std::uint32_t) n, levelInput);
        if (depth >= placed.level)
        {
            runLevel (alone, placed.level == 0, levelInput[placed.level], 0.0f, 0.0f, { false, false, false, false }, voices, repeating);
            lastRun = n;
        }
    }

    const auto& block = alone.wide.blocks.front();
    const auto last = one.order - 1;
    return { { block.stageRe[last][0], block.stageIm[last][0] }, lastRun };
}
} // namespace

TEST (BankDesign, EveryBandAnswersAsItsClosedFormAcrossItsPassBand)
{
    for (const auto sampleRate : { 22050.0, 48000.0, 96000.0 })
    {
        const auto design = designBank (sampleRate);
        const auto bands = everyBand (design);
        ASSERT_FALSE (bands.empty());

        for (const auto& placed : bands)
        {
            const auto& band = placed.set->bands[placed.index];
            const auto rate = sampleRate / (1 << placed.level);
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, band at " << band.hz << " Hz, rate " << rate);

            const auto& c = band.coefficients;
            const Complex pole { c.poleRe[0], c.poleIm[0] }, inputGain { c.inputGainRe, c.inputGainIm };
            const auto order = placed.set->order;
            auto bandAt = [&] (double w) { return inputGain / std::pow (1.0 - pole * std::polar (1.0, -w), order); };

            // Long enough for the slowest band (about eight of its time constants).
            const auto seconds = 0.05 + 8.0 * order / ((1.0 - band.radius) * rate);
            const auto peak = 2.0 * band.gain * std::abs (decimatorChain (band.hz, sampleRate, placed.level));

            for (const auto detune : { 1.0, std::pow (2.0, 1.0 / 24.0), std::pow (2.0, -1.0 / 24.0) })
            {
                const auto hz = band.hz * detune;
                const auto [z, tick] = runBand (placed, design, sampleRate, hz, seconds);
                const auto w = 2.0 * pi * hz / rate, theta = 2.0 * pi * hz * (double) tick / sampleRate;
                const auto chain = decimatorChain (hz, sampleRate, placed.level);

                // cos = (e^{j theta} + e^{-j theta}) / 2: the band passes the first, leaks the second.
                const auto expected = 0.5 * (chain * bandAt (w) * std::polar (1.0, theta) + std::conj (chain) * bandAt (-w) * std::polar (1.0, -theta));
                ASSERT_LT (std::abs (z - expected), 2e-3 * peak) << "at " << hz << " Hz: " << z << " against " << expected;

                if (detune == 1.0)
                {
                    // At its centre the band is in phase with the input, at twice its gain
                    // (twice half of the cosine).
                    const auto passed = 0.5 * chain * bandAt (w);
                    EXPECT_NEAR (std::arg (passed), 0.0, 1e-4);
                    EXPECT_NEAR (std::abs (passed), 0.5 * peak, 1e-4 * peak);
                }
            }
        }
    }
}

// However odd the rate, the design ends with a bank of bounded size (the plug-in never
// runs at the last five, but nothing in the design may depend on a sane rate to stop).
TEST (BankDesign, AnyRateGivesABoundedBank)
{
    for (const auto rate : { 1.0, 100.0, 2.0e6, 1.0e12, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        const auto design = designBank (rate);
        EXPECT_GE (design.levelCount, 1);
        EXPECT_LE (design.levelCount, maxRateLevels);
        EXPECT_LT (everyBand (design).size(), 1000u);
    }
}

// The region banks' bands, each against its closed form: a cosine moved down by the
// region's carrier, decimated as a complex signal and split into bands must leave every
// band of the bank, near it or far, at the magnitude its poles, gain and the half-bands'
// allpass sections give (positive frequency only: the negative one falls far outside).
TEST (BankDesign, EveryRegionBandAnswersAsItsClosedForm)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto design = designBank (sampleRate);

        for (const auto& regions : design.regions)
        {
            ASSERT_FALSE (regions.bands.empty());
            RegionBank bank;
            bank.prepare (regions);
            bank.setVoices ({ false, false, false, false });

            auto closedForm = [&] (const RegionBand& band, double hz)
            {
                const auto offset = hz - regions.regionHz[(size_t) band.region];
                Complex atCentre = 1.0, here = 1.0;
                for (const auto& p : band.poles)
                {
                    atCentre *= 1.0 - p * std::polar (1.0, -2.0 * pi * band.offsetHz / regions.regionRate);
                    here *= 1.0 - p * std::polar (1.0, -2.0 * pi * offset / regions.regionRate);
                }
                return band.gain * std::abs (atCentre / here) * std::abs (decimatorChain (offset, sampleRate, regions.levels));
            };

            // A handful of frequencies across the bank, each between two band centres.
            const auto first = regions.bands.front().hz, last = regions.bands.back().hz;
            for (int step = 0; step < 6; ++step)
            {
                const auto hz = first + (last - first) * (step + 0.37) / 6.0;
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz: " << hz << " Hz into the bank from " << first << " Hz");
                bank.reset();

                float out[maxRateLevels][voiceCount] {};
                for (long n = 0; n < (long) (0.15 * sampleRate); ++n)
                    bank.process ((float) std::cos (2.0 * pi * hz * (double) n / sampleRate), out);

                for (size_t b = 0; b < regions.bands.size(); ++b)
                {
                    const auto& band = regions.bands[b];
                    const auto peak = band.gain * std::abs (decimatorChain (band.offsetHz, sampleRate, regions.levels));
                    ASSERT_NEAR (std::abs (bank.bandOutput ((int) b)), closedForm (band, hz), 5e-3 * peak) << "band at " << band.hz << " Hz";
                }
            }
        }
    }
}
