// Stages whose maths was made vectorisable (tanh, the LFOs' sines, the tone filter's
// coefficients), each against the plain version with the C library's functions or JUCE's
// class, on the same input.

#include "PlainPath.h"
#include "dsp/chain/Ensemble.h"
#include "dsp/chain/ToneShaping.h"
#include "dsp/chain/Vibrato.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
std::vector<float> noise (int n, unsigned seed, float amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> v ((size_t) n);
    for (auto& s : v)
        s = uniform (generator);
    return v;
}

using LinearDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

TEST (PlainPath, DriveWithTheLibrarysTanh)
{
    const auto input = noise (4000, 9, 3.0f);

    for (const auto amount : { 0.001f, 0.05f, 0.3f, 0.7f, 1.0f })
    {
        SCOPED_TRACE (amount);
        auto optimised = input, plain = input;
        Drive drive; // fresh: the amount is taken at once, with no glide
        drive.prepare (48000.0);
        drive.process (optimised.data(), (int) optimised.size(), amount);

        const auto k = 1.0f + 18.0f * amount;
        for (auto& s : plain)
            s = (1.0f - amount) * s + amount * std::tanh (k * s) / std::tanh (k);

        expectWithinPlainPathTolerance (optimised, plain);
    }
}

TEST (PlainPath, EnsembleWithTheLibrarysSines)
{
    constexpr double rate = 48000.0;
    const auto input = noise (96000, 10, 0.5f);

    Ensemble ensemble;
    ensemble.prepare (rate);
    std::vector<float> left (input.size()), right (input.size());
    for (size_t start = 0; start < input.size(); start += 300)
    {
        const auto n = (int) std::min<size_t> (300, input.size() - start);
        ensemble.process (input.data() + start, left.data() + start, right.data() + start, n, 0.8f);
    }

    // Three taps on one line, their delays swinging either side of the base delay with
    // sines at the LFO rate times each tap's factor; each side its own tap and a share of
    // the third.
    LinearDelay line { 8192 };
    line.prepare ({ rate, 512, 1 });
    line.setMaximumDelayInSamples ((int) (Ensemble::longestDelaySeconds * rate) + 4);
    const auto base = (float) (Ensemble::baseDelaySeconds * rate), depth = (float) (0.001 * rate) * Ensemble::depthMilliseconds;
    float increment[3], phase[3];
    for (size_t k = 0; k < 3; ++k)
    {
        increment[k] = (float) (2.0 * juce::MathConstants<double>::pi * Ensemble::lfoHz * Ensemble::lfoRateFactors[k] / rate);
        phase[k] = Ensemble::lfoStartPhases[k];
    }
    const auto dry = 1.0f - Ensemble::dryCut * 0.8f, wet = Ensemble::tapGain * 0.8f;
    std::vector<float> plainLeft (input.size()), plainRight (input.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        line.pushSample (0, input[i]);
        float tap[3];
        for (int k = 0; k < 3; ++k)
        {
            tap[k] = line.popSample (0, std::max (base + depth * std::sin (phase[k]), 1.0f), false);
            phase[k] += increment[k];
            if (phase[k] > twoPi)
                phase[k] -= twoPi;
        }
        line.popSample (0, base, true);
        plainLeft[i] = dry * input[i] + wet * (tap[0] + Ensemble::sharedTapGain * tap[2]);
        plainRight[i] = dry * input[i] + wet * (tap[1] + Ensemble::sharedTapGain * tap[2]);
    }

    expectWithinPlainPathTolerance (left, plainLeft);
    expectWithinPlainPathTolerance (right, plainRight);
}

TEST (PlainPath, VibratoWithTheLibrarysSine)
{
    constexpr double rate = 44100.0;
    const auto input = noise (88200, 11, 0.5f);
    std::vector<float> envelope (input.size());
    for (size_t i = 0; i < envelope.size(); ++i)
        envelope[i] = (i / 20000) % 2 == 0 ? 0.3f : 0.0f; // notes and rests, so the depth fades in and out

    Vibrato vibrato;
    vibrato.prepare (rate);
    auto optimised = input;
    for (size_t start = 0; start < input.size(); start += 333)
    {
        const auto n = (int) std::min<size_t> (333, input.size() - start);
        vibrato.process (optimised.data() + start, envelope.data() + start, n, 0.9f);
    }

    // The base delay +- the depth x amount x the note gate, the gate following the notes
    // with its time constant, swung by a sine at the vibrato rate.
    LinearDelay line { 2048 };
    line.prepare ({ rate, 512, 1 });
    line.setMaximumDelayInSamples ((int) (Vibrato::longestDelaySeconds * rate) + 4);
    const auto base = (float) (Vibrato::baseDelaySeconds * rate), depth = (float) (rate * Vibrato::depthSeconds) * 0.9f;
    const auto smoothing = (float) std::exp (-1.0 / (Vibrato::noteGateSeconds * rate));
    const auto increment = (float) (2.0 * juce::MathConstants<double>::pi * Vibrato::rateHz / rate);
    float phase = 0.0f, gate = 0.0f;
    auto plain = input;

    for (size_t i = 0; i < plain.size(); ++i)
    {
        const auto target = envelope[i] > Vibrato::noteThreshold ? 1.0f : 0.0f;
        gate = target + (gate - target) * smoothing;
        line.pushSample (0, plain[i]);
        plain[i] = line.popSample (0, std::max (base + std::sin (phase) * (gate * depth), 1.0f));
        phase += increment;
        if (phase > twoPi)
            phase -= twoPi;
    }

    expectWithinPlainPathTolerance (optimised, plain);
}

TEST (PlainPath, ToneWithTheLibrarysFilterRetunedEverySample)
{
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    for (const auto tone : { 250.0f, 3000.0f, 12000.0f })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, tone " << tone);
        const auto input = noise (30000, 12, 0.8f);

        // Swells from silence to full and back; between them the tone values take the
        // cutoff from the 300 Hz floor to the ceiling (0.49 x the rate at the lowest one).
        std::vector<float> envelope (input.size());
        for (size_t i = 0; i < envelope.size(); ++i)
            envelope[i] = 0.5f - 0.5f * std::cos (twoPi * (float) i / 10000.0f);

        ToneFilter filter;
        filter.prepare (rate);
        auto optimised = input;
        for (size_t start = 0; start < input.size(); start += 777)
        {
            const auto n = (int) std::min<size_t> (777, input.size() - start);
            filter.process (optimised.data() + start, envelope.data() + start, n, tone, 1.0f);
        }

        // Cutoff tone x (1 + depth x envelope x dynamics), kept within the lowest cutoff and
        // the ceiling, set on JUCE's filter before every sample.
        juce::dsp::StateVariableTPTFilter<float> plainFilter;
        plainFilter.prepare ({ rate, 512, 1 });
        plainFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        const auto ceiling = std::min (ToneFilter::highestCutoff, ToneFilter::ceilingShareOfRate * (float) rate);
        auto plain = input;
        for (size_t i = 0; i < plain.size(); ++i)
        {
            plainFilter.setCutoffFrequency (std::clamp (tone * (1.0f + ToneFilter::envelopeDepth * envelope[i]), ToneFilter::lowestCutoff, ceiling));
            plain[i] = plainFilter.processSample (0, plain[i]);
        }

        expectWithinPlainPathTolerance (optimised, plain);
    }
}
