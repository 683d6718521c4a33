// Stages whose maths was made vectorisable (tanh, the LFOs' sines, the tone filter's
// coefficients), each against the plain version with the C library's functions or JUCE's
// class, on the same input.

#include "PlainPath.h"
#include "dsp/Ensemble.h"
#include "dsp/ToneShaping.h"
#include "dsp/Vibrato.h"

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
        applyDrive (optimised.data(), (int) optimised.size(), amount);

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
    ensemble.prepare (rate, 512);
    std::vector<float> left (input.size()), right (input.size());
    for (size_t start = 0; start < input.size(); start += 300)
    {
        const auto n = (int) std::min<size_t> (300, input.size() - start);
        ensemble.process (input.data() + start, left.data() + start, right.data() + start, n, 0.8f);
    }

    // Three taps on one line, their delays swinging 8 to 14 ms with sines at 0.5 Hz x 1,
    // 1.18 and 0.79; each side its own tap and 0.6 of the third.
    LinearDelay line { 8192 };
    line.prepare ({ rate, 512, 1 });
    line.setMaximumDelayInSamples ((int) (0.05 * rate) + 4);
    const auto base = (float) (0.011 * rate), depth = (float) (0.001 * rate) * 3.0f;
    const float increment[] = { 3.1415927f / (float) rate, 3.7070792f / (float) rate, 2.4818583f / (float) rate };
    float phase[] = { 0.0f, 2.0943952f, 4.1887903f };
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
        plainLeft[i] = 0.6f * input[i] + 0.56f * (tap[0] + 0.6f * tap[2]);
        plainRight[i] = 0.6f * input[i] + 0.56f * (tap[1] + 0.6f * tap[2]);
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
    vibrato.prepare (rate, 512);
    auto optimised = input;
    for (size_t start = 0; start < input.size(); start += 333)
    {
        const auto n = (int) std::min<size_t> (333, input.size() - start);
        vibrato.process (optimised.data() + start, envelope.data() + start, n, 0.9f);
    }

    // A delay of 6 ms +- 3.5 ms x amount x the note gate, the gate following the notes
    // with a 0.35 s time constant, swung by a 5.5 Hz sine.
    LinearDelay line { 2048 };
    line.prepare ({ rate, 512, 1 });
    line.setMaximumDelayInSamples ((int) (0.02 * rate) + 4);
    const auto base = (float) (0.006 * rate), depth = (float) (rate * 0.0035) * 0.9f;
    const auto smoothing = std::exp (-1.0f / (0.35f * (float) rate));
    const auto increment = twoPi * 5.5f / (float) rate;
    float phase = 0.0f, gate = 0.0f;
    auto plain = input;

    for (size_t i = 0; i < plain.size(); ++i)
    {
        const auto target = envelope[i] > 0.02f ? 1.0f : 0.0f;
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
            applyTone (filter, optimised.data() + start, envelope.data() + start, n, tone, 1.0f, rate);
        }

        // Cutoff tone x (1 + 4 x envelope x dynamics), kept within 300 Hz and
        // min (18 kHz, 0.49 x rate), set on JUCE's filter before every sample.
        juce::dsp::StateVariableTPTFilter<float> plainFilter;
        plainFilter.prepare ({ rate, 512, 1 });
        plainFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        const auto ceiling = std::min (18000.0f, 0.49f * (float) rate);
        auto plain = input;
        for (size_t i = 0; i < plain.size(); ++i)
        {
            plainFilter.setCutoffFrequency (std::clamp (tone * (1.0f + 4.0f * envelope[i]), 300.0f, ceiling));
            plain[i] = plainFilter.processSample (0, plain[i]);
        }

        expectWithinPlainPathTolerance (optimised, plain);
    }
}
