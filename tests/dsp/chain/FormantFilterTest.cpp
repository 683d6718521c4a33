/*
 * Tests for the chain's formant "body" filter. At amount zero it passes the lane bit-exactly while
 * its sections keep running, amounts outside 0 to 1 are clamped, and a design with no bands leaves
 * only the low-cut stage. That stage is matched exactly against a JUCE IIR filter loaded with the
 * same coefficients.
 */
#include "Signals.h"
#include "dsp/chain/FormantFilter.h"
#include "plugin/Voicings.h"

#include <gtest/gtest.h>

#include <cmath>

using signals::noiseLane;

TEST (Body, AtZeroPassesExactlyWhileTheSectionsKeepRunning)
{
    const auto input = noiseLane (6000, 2, 0.8f);
    // Both filters install this same design, so their outputs can be compared sample for sample.
    const auto strings = voicing::design (voicings[1].filters, 48000.0);
    FormantFilter laterOn, allAlong;

    for (auto* f : { &laterOn, &allAlong })
    {
        f->prepare (48000.0);
        f->install (strings);
    }

    auto a = input, b = input;
    laterOn.process (a.data(), 3000, 0.0f);
    EXPECT_TRUE (std::equal (a.begin(), a.begin() + 3000, input.begin()));

    // Raised, it glides in; from then on it is what the sections running all along give.
    const auto glide = (size_t) (Glide::glideSeconds * 48000.0);
    laterOn.process (a.data() + 3000, 3000, 1.0f);
    allAlong.process (b.data(), 6000, 1.0f);
    // The glide after the switch is skipped, since laterOn is still blending in there; from that
    // point on both must match exactly.
    EXPECT_TRUE (std::equal (a.begin() + 3000 + (long) glide, a.end(), b.begin() + 3000 + (long) glide)) << "raising body started from a stale state";
}

TEST (Body, AmountIsClampedAndNoBandsMeansLowCutOnly)
{
    FormantFilter f, g;
    for (auto* filter : { &f, &g })
    {
        filter->prepare (44100.0);
        // An empty VoicingRow designs zero bands.
        filter->install (voicing::design (VoicingRow {}, 44100.0));
    }
    EXPECT_EQ (f.getNumBands(), 0);

    const auto input = noiseLane (2000, 3, 0.8f);
    auto x = input;
    auto expected = input;
    f.process (x.data(), 2000, 7.0f); // acts as 1: all low cut

    // Starts from pass-through coefficients, whose raw values are then overwritten with the
    // low-cut design.
    juce::dsp::IIR::Filter<float> highPass (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    const auto lowCut = voicing::lowCut (44100.0, 40.0f);
    std::copy (lowCut.begin(), lowCut.end(), highPass.coefficients->getRawCoefficients());
    for (auto& s : expected)
        s = s + (highPass.processSample (s) - s) * 1.0f;
    EXPECT_EQ (x, expected);

    auto y = input;
    // g is a separate filter from f, so this check starts from fresh state.
    g.process (y.data(), 2000, -2.0f); // acts as 0: the input exactly
    EXPECT_EQ (y, input);
}
