/*
 * Unit tests for the tone-shaping stages: the drive's waveshaper, the body formant filter, the
 * envelope-following tone filter and the breath noise generator, each run on seeded noise lanes.
 * The tone filter is checked against JUCE's state-variable low-pass at the cutoff each case
 * expects. The breath noise is checked against a generator step recomputed here, so both its
 * output samples and its seed are pinned. Two tests run the whole processor through HostHarness,
 * to check that output stays bounded at low rates and that separate instances produce identical
 * noise.
 */
#include "HostHarness.h"
#include "PlainPath.h"
#include "ProcessorProbe.h"
#include "dsp/BreathNoise.h"
#include "dsp/FormantFilter.h"
#include "dsp/ToneShaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{
// A fresh drive stage: the amount is taken at once, with no glide.
void applyDrive (float* samples, int n, float amount)
{
    Drive drive;
    drive.prepare (48000.0);
    drive.process (samples, n, amount);
}

// Copies channel 0 of a seeded noise buffer into a vector, so the same seed always gives the same
// lane and results can be compared with operator==.
std::vector<float> lane (int n, unsigned seed, float amplitude = 0.8f)
{
    const auto b = signals::noise (n, seed, amplitude);
    return { b.getReadPointer (0), b.getReadPointer (0) + n };
}

juce::dsp::StateVariableTPTFilter<float> lowPass (double rate, float cutoff)
{
    juce::dsp::StateVariableTPTFilter<float> f;
    f.prepare ({ rate, 512, 1 });
    f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    f.setCutoffFrequency (cutoff);
    return f;
}

// The tone filter steps JUCE's filter in another form: the same response, within float rounding.
void expectLikeTheReference (const std::vector<float>& filtered, const std::vector<float>& input,
                             juce::dsp::StateVariableTPTFilter<float>& reference)
{
    // The reference's state advances as it runs over the copy, so each check needs a newly built
    // reference, and every caller makes one per case.
    auto expected = input;
    for (auto& s : expected)
        s = reference.processSample (0, s);
    expectWithinPlainPathTolerance (filtered, expected);
}

// One linear congruential step. Unsigned arithmetic wraps modulo 2^32, which the breath tests rely
// on when they recompute the seed.
std::uint32_t lcg (std::uint32_t s) { return s * 1664525u + 1013904223u; }
} // namespace

TEST (Drive, LeavesTheSignalAloneAtOrBelowItsThreshold)
{
    const auto input = lane (1000, 1);

    // Both 0 and 0.0001 must return the lane bit-for-bit, not merely close to it.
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
    // At amount 1 the gain is k = 1 + 18 = 19: 1 maps to exactly 1, 0.1 maps to tanh(1.9)/tanh(19)
    // ≈ 0.956, and the odd curve sends −1 to −1 and keeps 0 at 0.
    EXPECT_EQ (x[0], 1.0f);
    EXPECT_FLOAT_EQ (x[1], (float) (std::tanh (1.9) / std::tanh (19.0)));
    EXPECT_NEAR (x[1], 0.956, 0.001);
    EXPECT_EQ (x[2], -1.0f);
    EXPECT_EQ (x[3], 0.0f);

    // Half drive blends the clean signal in by the amount itself.
    std::vector<float> y { 0.3f };
    applyDrive (y.data(), 1, 0.5f);
    // Amount 0.5 gives k = 1 + 18 × 0.5 = 10, so 0.3 becomes 0.15 + 0.5 × tanh(3)/tanh(10).
    EXPECT_FLOAT_EQ (y[0], 0.5f * 0.3f + 0.5f * (float) (std::tanh (10.0 * 0.3) / std::tanh (10.0)));
}

TEST (Body, AtZeroPassesExactlyWhileTheSectionsKeepRunning)
{
    const auto input = lane (6000, 2);
    const auto strings = voicing::design (1, 48000.0);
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
    // Past the glide, both filters have seen the same 6000 samples. Equal output therefore shows
    // the sections kept updating during the zero-amount stretch.
    EXPECT_TRUE (std::equal (a.begin() + 3000 + (long) glide, a.end(), b.begin() + 3000 + (long) glide)) << "raising body started from a stale state";
}

TEST (Body, AmountIsClampedAndNoBandsMeansLowCutOnly)
{
    FormantFilter f, g;
    for (auto* filter : { &f, &g })
    {
        filter->prepare (44100.0);
        filter->install (voicing::design (12, 44100.0));
    }
    EXPECT_EQ (f.getNumBands(), 0);

    const auto input = lane (2000, 3);
    auto x = input;
    auto expected = input;
    f.process (x.data(), 2000, 7.0f); // acts as 1: all low cut

    // Built with pass-through coefficients (b0 = 1, a0 = 1), then overwritten in place with the
    // raw low-cut coefficients, so EXPECT_EQ can demand an exact match.
    juce::dsp::IIR::Filter<float> highPass (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    const auto lowCut = voicing::lowCut (44100.0, 40.0f);
    std::copy (lowCut.begin(), lowCut.end(), highPass.coefficients->getRawCoefficients());
    for (auto& s : expected)
        s = s + (highPass.processSample (s) - s) * 1.0f;
    EXPECT_EQ (x, expected);

    auto y = input;
    g.process (y.data(), 2000, -2.0f); // acts as 0: the input exactly
    EXPECT_EQ (y, input);
}

TEST (Tone, CutoffIsTheToneValueWithoutDynamicsOrInSilence)
{
    const auto input = lane (4000, 4);
    const std::vector<float> loud (4000, 0.7f), silent (4000, 0.0f);

    // Either factor at zero removes the envelope term. Dynamics 0 with a loud envelope, or
    // dynamics 1 with a silent one, both leave the cutoff at 2500 Hz.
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
    const auto input = lane (3000, 5);
    const std::vector<float> full (3000, 1.0f);

    // Expected cutoffs: 3000 × 5 = 15000. 8000 × 5 = 40000 is clamped to 18000. The ceiling is
    // 0.49 × 22050 = 10804.5 at 22050 Hz and 15680 at 32000 Hz.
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
        HostHarness host (2, 2);
        host.set (parameterIds::tone, 18000.0f);
        host.set (parameterIds::dynamics, 1.0f);
        host.set (parameterIds::inGain, 24.0f);
        host.prepare (rate, 256);

        // Two seconds of full-amplitude stereo noise in 256-sample blocks. The first non-finite
        // sample, or one of magnitude 100 or more, fails with its index.
        const auto out = host.run (signals::noise ((int) rate * 2, 8, 1.0f, 2), { 256 });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)) && std::abs (out.getSample (ch, i)) < 100.0f) << i;
    }
}

TEST (BreathNoise, OffLeavesTheLaneAndTheGeneratorAlone)
{
    BreathNoise breath;
    breath.prepare (48000.0);
    auto x = lane (1000, 6);
    const auto before = x;
    const std::vector<float> envelope (1000, 0.5f);

    // The same generator and lane are reused across the amounts. Each off value, the negative one
    // included, must leave the lane untouched and the seed at its starting value.
    for (const auto amount : { 0.0f, 0.0001f, -1.0f, 0.00005f })
    {
        breath.process (x.data(), envelope.data(), 1000, amount);
        EXPECT_EQ (x, before);
        EXPECT_EQ (breath.getSeed(), 0x01234567u);
    }
}

TEST (BreathNoise, SilenceAddsExactZerosButTheGeneratorAdvances)
{
    BreathNoise breath;
    breath.prepare (48000.0);
    auto x = lane (777, 7);
    const auto before = x;
    const std::vector<float> silent (777, 0.0f);

    // A zero envelope scales the noise to exactly zero, yet one generator step is still taken per
    // sample, so the seed advances 777 times.
    breath.process (x.data(), silent.data(), 777, 1.0f);
    EXPECT_EQ (x, before);

    auto expected = 0x01234567u;
    for (int i = 0; i < 777; ++i)
        expected = lcg (expected);
    EXPECT_EQ (breath.getSeed(), expected);
}

TEST (BreathNoise, FirstValueFollowsTheGeneratorAndTheColour)
{
    BreathNoise breath;
    breath.prepare (48000.0);
    breath.setColor (2500.0f, 1.0f);

    // 19088743 is 0x01234567 in decimal, the starting seed, so one step gives the state behind the
    // first sample.
    const auto state = lcg (19088743u);
    // The top 23 bits of the state times 2^-22 span [0, 2), and subtracting 1 gives white noise in
    // [−1, 1).
    const auto white = (float) (state >> 9) * std::ldexp (1.0f, -22) - 1.0f;
    const auto b0 = voicing::breathColour (48000.0, 2500.0f, 1.0f)[0];

    std::vector<float> x { 0.25f }, envelope { 0.5f };
    breath.process (x.data(), envelope.data(), 1, 2.0f); // above 1 acts as 1
    EXPECT_EQ (breath.getSeed(), state);
    // The amount 2 enters this product as 1. The colour filter's first output is b0 times the
    // white value, since no earlier samples exist.
    EXPECT_FLOAT_EQ (x[0], 0.25f + b0 * white * 0.5f * 1.0f * 0.9f);
}

TEST (BreathNoise, TwoProcessorsAddTheSameNoise)
{
    HostHarness a, b;
    for (auto* host : { &a, &b })
    {
        host->set (parameterIds::breath, 0.8f);
        host->prepare (44100.0, 512);
    }

    const auto input = signals::noise (10000, 9, 0.5f, 2);
    // Separate instances fed the same input must add identical noise sample for sample.
    const auto outA = a.run (input), outB = b.run (input);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (outA.getSample (0, i), outB.getSample (0, i));
}
