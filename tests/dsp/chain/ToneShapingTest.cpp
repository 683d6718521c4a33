/*
 * Tests of the drive and tone stages. Drive outputs are checked against tanh values worked by
 * hand. The tone filter is checked against a JUCE state-variable low-pass set to the cutoff the
 * stage should reach, within the plain path's tolerance. A last test runs the whole chain at low
 * rates with the tone wide open and bounds its output.
 */
#include "ChainHarness.h"
#include "PlainPath.h"
#include "dsp/chain/ToneShaping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using signals::noiseLane;

// A fresh drive stage: the amount is taken at once, with no glide.
void applyDrive (float* samples, int n, float amount)
{
    // A new Drive on each call, so no glide state from an earlier call reaches the result; it is
    // always prepared at 48 kHz.
    Drive drive;
    drive.prepare (48000.0);
    drive.process (samples, n, amount);
}

juce::dsp::StateVariableTPTFilter<float> lowPass (double rate, float cutoff)
{
    juce::dsp::StateVariableTPTFilter<float> f;
    // One channel at the given rate; the 512 only sets JUCE's largest block, since samples are
    // stepped one at a time below.
    f.prepare ({ rate, 512, 1 });
    f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    f.setCutoffFrequency (cutoff);
    return f;
}

// The tone filter steps JUCE's filter in another form: the same response, within float rounding.
void expectLikeTheReference (const std::vector<float>& filtered, const std::vector<float>& input,
                             juce::dsp::StateVariableTPTFilter<float>& reference)
{
    auto expected = input;
    // The reference is stepped per sample on channel 0 from whatever state it holds, so each call
    // needs a reference not yet used.
    for (auto& s : expected)
        s = reference.processSample (0, s);
    expectWithinPlainPathTolerance (filtered, expected);
}
} // namespace

TEST (Drive, LeavesTheSignalAloneAtOrBelowItsThreshold)
{
    const auto input = noiseLane (1000, 1, 0.8f);

    // 0.0001 still counts as off: the stage must be bit-exact, not merely close.
    for (const auto amount : { 0.0f, 0.0001f })
    {
        auto x = input;
        applyDrive (x.data(), (int) x.size(), amount);
        EXPECT_EQ (x, input);
    }
}

TEST (Drive, FullDriveIsANormalisedTanh)
{
    std::vector<float> x { 1.0f, 0.1f, -1.0f, 0.0f };
    applyDrive (x.data(), 4, 1.0f);
    // Full drive divides by tanh(19), so ±1 maps to exactly ±1 and 0 stays 0; 0.1 gives
    // tanh(1.9)/tanh(19), about 0.956.
    EXPECT_EQ (x[0], 1.0f);
    EXPECT_FLOAT_EQ (x[1], (float) (std::tanh (1.9) / std::tanh (19.0)));
    EXPECT_NEAR (x[1], 0.956, 0.001);
    EXPECT_EQ (x[2], -1.0f);
    EXPECT_EQ (x[3], 0.0f);

    // Half drive blends the clean signal in by the amount itself.
    std::vector<float> y { 0.3f };
    applyDrive (y.data(), 1, 0.5f);
    // At 0.5 the tanh gain is 10 rather than 19: 0.5 x 0.3 + 0.5 x tanh(3)/tanh(10), about 0.647.
    EXPECT_FLOAT_EQ (y[0], 0.5f * 0.3f + 0.5f * (float) (std::tanh (10.0 * 0.3) / std::tanh (10.0)));
}

TEST (Tone, CutoffIsTheToneValueWithoutDynamicsOrInSilence)
{
    const auto input = noiseLane (4000, 4, 0.8f);
    const std::vector<float> loud (4000, 0.7f), silent (4000, 0.0f);

    // Either case alone keeps the cutoff at the tone value: dynamics 0 ignores a loud envelope,
    // and a silent envelope opens nothing even at full dynamics.
    for (const auto& [dynamics, envelope] : { std::pair { 0.0f, &loud }, std::pair { 1.0f, &silent } })
    {
        ToneFilter tone;
        tone.prepare (48000.0);
        auto reference = lowPass (48000.0, 2500.0f);
        auto x = input;
        tone.process (x.data(), envelope->data(), 4000, 2500.0f, dynamics);
        expectLikeTheReference (x, input, reference);
    }
}

// At rates below 36 kHz the 18 kHz ceiling reaches half the rate, where the filter's
// tangent runs off; there the cutoff is held at 0.49 x the rate.
TEST (Tone, FullEnvelopeAndDynamicsOpenFiveTimesUpToTheCeiling)
{
    const auto input = noiseLane (3000, 5, 0.8f);
    const std::vector<float> full (3000, 1.0f);

    // With envelope and dynamics at 1 the cutoff is five times the tone: 3000 gives 15000, 8000
    // would give 40000 and is held at 18000; at 22050 Hz the limit is 0.49 x 22050, about 10805.
    for (const auto& [rate, tone, expectedCutoff] : { std::tuple { 48000.0, 3000.0f, 15000.0f }, std::tuple { 48000.0, 8000.0f, 18000.0f },
                                                      std::tuple { 22050.0, 18000.0f, 0.49f * 22050.0f },
                                                      std::tuple { 32000.0, 18000.0f, 0.49f * 32000.0f } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, tone " << tone);
        ToneFilter filter;
        filter.prepare (rate);
        auto reference = lowPass (rate, expectedCutoff);
        auto x = input;
        filter.process (x.data(), full.data(), 3000, tone, 1.0f);
        expectLikeTheReference (x, input, reference);
    }
}

TEST (Tone, StaysFiniteAndBoundedAtLowRates)
{
    for (const auto rate : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (rate);
        ChainHarness chain (2, 2);
        chain.settings.tone = 18000.0f;
        chain.settings.dynamics = 1.0f;
        chain.settings.inGain = juce::Decibels::decibelsToGain (24.0f);
        chain.prepare (rate, 256);

        // Two seconds of full-scale noise with 24 dB of input gain, about 15.8 times; every sample
        // must stay finite and below 100.
        const auto out = chain.run (signals::noise ((int) rate * 2, 8, 1.0f, 2), { 256 });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)) && std::abs (out.getSample (ch, i)) < 100.0f) << i;
    }
}
