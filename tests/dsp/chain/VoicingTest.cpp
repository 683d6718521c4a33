/*
 * Checks that voicing::design turns each voicing row into biquads that match double-precision
 * Audio EQ Cookbook designs: peaking bands, a Butterworth high-pass low cut and a band-pass
 * colour. It checks this at several sample rates, with frequencies clamped at low rates. The
 * cookbook helpers give the expected coefficients and expectSection compares them. ReferenceBiquad
 * replays FormantFilter sample by sample across a change of design, which shows that installing a
 * design keeps the section states.
 */
#include "Signals.h"
#include "dsp/chain/FormantFilter.h"
#include "dsp/chain/Voicing.h"
#include "plugin/Voicings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Audio EQ Cookbook designs in double precision, normalised by a0.
std::array<double, 5> cookbookPeak (double rate, double f, double q, double gainDb)
{
    // A is the square root of the linear gain, so 2 dB gives 10^0.05, about 1.122, and -3 dB gives
    // about 0.917.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w = 2.0 * pi * f / rate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha / a;
    // Coefficients come out as b0, b1, b2, a1, a2 with a0 divided out; for a peak b1 and a1 are
    // the same value.
    return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha / a) / a0 };
}

std::array<double, 5> cookbookHighPass (double rate, double f) // Butterworth, Q = 1/sqrt 2
{
    const auto w = 2.0 * pi * f / rate;
    // With Q = 1/sqrt 2 the cookbook alpha sin(w)/(2Q) reduces to sin(w)/sqrt 2.
    const auto alpha = std::sin (w) / std::sqrt (2.0);
    const auto a0 = 1.0 + alpha;
    return { (1.0 + std::cos (w)) / 2.0 / a0, -(1.0 + std::cos (w)) / a0, (1.0 + std::cos (w)) / 2.0 / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
}

std::array<double, 5> cookbookBandPass (double rate, double f, double q) // constant 0 dB peak gain
{
    const auto w = 2.0 * pi * f / rate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    // b1 is zero and b0 = alpha/a0, which puts the response at exactly unity at f whatever the Q.
    return { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
}

void expectSection (const BiquadCoefficients& actual, const std::array<double, 5>& expected)
{
    // The tolerance is absolute (2e-6) for coefficients below 1 and relative above it, so an a1
    // near -2 may differ by about 4e-6.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (actual[i], expected[i], 2e-6 * std::max (1.0, std::abs (expected[i]))) << "coefficient " << i;
}


// A transposed direct-form II biquad, the structure the framework runs.
struct ReferenceBiquad
{
    BiquadCoefficients c;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x)
    {
        // y uses the state left by the previous sample, so the output has no extra delay.
        const auto y = c[0] * x + s1;
        // s1 must be updated before s2, because it reads the old s2.
        s1 = c[1] * x - c[3] * y + s2;
        s2 = c[2] * x - c[4] * y;
        return y;
    }
};
} // namespace

TEST (Voicing, OrganAt48kHzFollowsTheCookbook)
{
    // Index 0 of voicings is expected to hold two peaks at 220 Hz and 2600 Hz, a 55 Hz low cut and
    // a 3 kHz, Q 0.8 colour.
    const auto d = voicing::design (voicings[0].filters, 48000.0);
    ASSERT_EQ (d.numBands, 2);
    expectSection (d.bands[0], cookbookPeak (48000.0, 220.0, 0.7, 2.0));
    expectSection (d.bands[1], cookbookPeak (48000.0, 2600.0, 1.0, -3.0));
    expectSection (d.lowCut, cookbookHighPass (48000.0, 55.0));
    expectSection (d.colour, cookbookBandPass (48000.0, 3000.0, 0.8));
}

TEST (Voicing, EveryRowAtEveryRate)
{
    struct Row
    {
        int bands;
        float lowCut, breathHz, breathQ;
        std::array<std::array<float, 3>, 3> sections;
    };

    // The twelve voicings: sections as frequency / Q / gain in dB.
    const Row rows[] = {
        { 2, 55, 3000, 0.8f, { { { 220, 0.7f, 2 }, { 2600, 1.0f, -3 } } } },
        { 3, 130, 3000, 0.8f, { { { 350, 1.0f, 4 }, { 1500, 1.4f, 3 }, { 3000, 1.2f, 2 } } } },
        { 3, 150, 3000, 0.8f, { { { 600, 1.2f, 5 }, { 1200, 1.4f, 4 }, { 2600, 1.2f, 3 } } } },
        { 2, 30, 3000, 0.8f, { { { 120, 0.9f, 4 }, { 300, 1.0f, 2 } } } },
        { 3, 75, 3500, 0.8f, { { { 250, 1.4f, 5 }, { 600, 1.2f, 3 }, { 2000, 1.0f, 2 } } } },
        { 2, 200, 3000, 0.8f, { { { 3000, 1.0f, 3 }, { 6000, 1.2f, 3 } } } },
        { 3, 250, 2500, 1.0f, { { { 1200, 1.4f, 6 }, { 2400, 1.3f, 4 }, { 3500, 1.2f, 2 } } } },
        { 3, 150, 1800, 1.0f, { { { 1000, 1.3f, 6 }, { 1500, 1.4f, 4 }, { 2700, 1.2f, 2 } } } },
        { 2, 250, 4000, 0.7f, { { { 800, 1.0f, 3 }, { 1600, 1.2f, 2 } } } },
        { 2, 50, 3000, 0.8f, { { { 300, 0.8f, 2 }, { 2000, 1.0f, -2 } } } },
        { 2, 80, 3000, 0.8f, { { { 500, 0.8f, 2 }, { 1200, 1.0f, 2 } } } },
        { 3, 120, 2000, 1.0f, { { { 500, 1.2f, 4 }, { 1300, 1.3f, 3 }, { 2600, 1.1f, 2 } } } },
    };

    for (const auto rate : { 22050.0, 44100.0, 96000.0 })
    {
        // Row v is compared with voicings[v], so voicings needs at least twelve entries in this
        // order.
        for (int v = 0; v < 12; ++v)
        {
            SCOPED_TRACE (testing::Message() << "voicing " << v << " at " << rate);
            const auto& r = rows[v];
            const auto d = voicing::design (voicings[(size_t) v].filters, rate);
            ASSERT_EQ (d.numBands, r.bands);

            for (int i = 0; i < r.bands; ++i)
                expectSection (d.bands[(size_t) i], cookbookPeak (rate, r.sections[(size_t) i][0], r.sections[(size_t) i][1], r.sections[(size_t) i][2]));

            expectSection (d.lowCut, cookbookHighPass (rate, r.lowCut));
            expectSection (d.colour, cookbookBandPass (rate, r.breathHz, r.breathQ));
        }
    }
}

TEST (Voicing, TheNeutralRowGivesThePlainLowCut)
{
    // A default row designs no bands, a 40 Hz low cut and the same 3 kHz, Q 0.8 colour as most
    // voicings.
    const auto d = voicing::design (VoicingRow {}, 44100.0);
    EXPECT_EQ (d.numBands, 0);
    expectSection (d.lowCut, cookbookHighPass (44100.0, 40.0));
    expectSection (d.colour, cookbookBandPass (44100.0, 3000.0, 0.8));
}

TEST (Voicing, DesignsAreClampedAtLowRates)
{
    const auto shimmer = voicing::design (voicings[5].filters, 8000.0);
    expectSection (shimmer.bands[1], cookbookPeak (8000.0, 3920.0, 1.2, 3.0)); // 6000 Hz limited to 0.49 x rate
    expectSection (voicing::design (voicings[8].filters, 8000.0).colour, cookbookBandPass (8000.0, 3600.0, 0.7)); // 4000 Hz to 0.45 x rate
    // A 100 Hz, Q 0.1 colour is expected to come out at 200 Hz and Q 0.2.
    expectSection (voicing::breathColour (48000.0, 100.0f, 0.1f), cookbookBandPass (48000.0, 200.0, 0.2));
    // At a 400 Hz rate the 250 Hz low cut is expected at 180 Hz, which is 0.45 times the rate.
    expectSection (voicing::lowCut (400.0, 250.0f), cookbookHighPass (400.0, 180.0));
}

TEST (Voicing, AChangeKeepsFilterStatesAndUnusedSections)
{
    FormantFilter filter;
    filter.prepare (48000.0);
    const auto strings = voicing::design (voicings[1].filters, 48000.0); // three sections
    const auto organ = voicing::design (voicings[0].filters, 48000.0);   // two sections

    // The reference runs the low cut and then the three string bands in series; the colour section
    // is not part of it.
    std::array<ReferenceBiquad, 4> reference { { { strings.lowCut }, { strings.bands[0] }, { strings.bands[1] }, { strings.bands[2] } } };
    const auto input = signals::noise (4000, 4);
    std::vector<float> lane (input.getReadPointer (0), input.getReadPointer (0) + 4000);

    filter.install (strings);
    // Each half is 2000 samples, so the design changes at sample 2000 of the same noise lane.
    filter.process (lane.data(), 2000, 1.0f);
    filter.install (organ);
    filter.process (lane.data() + 2000, 2000, 1.0f);

    EXPECT_EQ (filter.getBand (2), strings.bands[2]); // kept, but no longer run
    EXPECT_EQ (filter.getNumBands(), 2);

    for (int i = 0; i < 4000; ++i)
    {
        // Only the coefficients change here while s1 and s2 carry on, which is how install must
        // behave for the outputs to match.
        if (i == 2000)
        {
            reference[0].c = organ.lowCut; // new coefficients on the old states
            reference[1].c = organ.bands[0];
            reference[2].c = organ.bands[1];
        }

        auto y = input.getSample (0, i);
        // After the change only three sections run, so reference[3] keeps its state, just as the
        // filter keeps band 2.
        for (int s = 0; s < (i < 2000 ? 4 : 3); ++s)
            y = reference[(size_t) s].process (y);

        // The float filter and the float reference may differ by 1e-5 per sample.
        ASSERT_NEAR (lane[(size_t) i], y, 1e-5f) << i;
    }
}
