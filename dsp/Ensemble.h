#pragma once

#include "FastDelayLine.h"
#include "FastMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

/** Turns the mono lane into a stereo pair with three slowly modulated delay taps (8 to
    14 ms), like three players slightly out of time and tune: tap 0 goes left, tap 1
    right, tap 2 to both at 0.6. The dry part stays undelayed and identical on both
    sides. Always runs; at amount 0 both sides equal the input exactly. */
class Ensemble
{
public:
    void prepare (double newSampleRate, int maximumBlockSize)
    {
        sampleRate = newSampleRate;
        delayLine.prepare ({ sampleRate, (juce::uint32) std::max (1, maximumBlockSize), 1 });
        delayLine.setMaximumDelayInSamples ((int) (0.05 * sampleRate) + 4);
        baseDelay = (float) (0.011 * sampleRate);
        reset();
    }

    void reset() noexcept
    {
        delayLine.reset();
        phase = { 0.0f, 2.0943952f, 4.1887903f };
    }

    void process (const float* input, float* left, float* right, int n, float ensemble) noexcept
    {
        amount = juce::jlimit (0.0f, 1.0f, ensemble);
        depth = (float) (0.001 * sampleRate) * 3.0f;

        if (n == 0)
            return;

        // 2 pi x the LFOs' 0.5 Hz x 1, 1.18 and 0.79, in single precision.
        const auto r = (float) sampleRate;
        const std::array<float, 3> increment { 3.1415927f / r, 3.7070792f / r, 2.4818583f / r };
        const auto dryGain = 1.0f - 0.5f * amount;
        const auto tapGain = 0.7f * amount;
        std::array<float, 3> tap {};

        // The LFOs' sines a run at a time, in a loop that vectorises.
        for (int start = 0; start < n; start += lfoRun)
        {
            const auto m = std::min (lfoRun, n - start);

            for (size_t k = 0; k < 3; ++k)
            {
                fastmath::advancePhase (phase[k], increment[k], juce::MathConstants<float>::twoPi, lfo[k].data(), m);
                fastmath::sines (lfo[k].data(), lfo[k].data(), m);
            }

            for (int i = 0; i < m; ++i)
            {
                const auto x = input[start + i];
                delayLine.pushSample (0, x);

                for (size_t k = 0; k < 3; ++k)
                    tap[k] = delayLine.popSample (0, std::max (baseDelay + depth * lfo[k][(size_t) i], 1.0f), false);

                delayLine.popSample (0, baseDelay, true);

                left[start + i] = dryGain * x + tapGain * (tap[0] + 0.6f * tap[2]);
                right[start + i] = dryGain * x + tapGain * (tap[1] + 0.6f * tap[2]);
            }
        }
    }

    /** The taps' centre delay and their swing either side of it, in samples. */
    float getBaseDelay() const noexcept { return baseDelay; }
    float getDepth() const noexcept { return depth; }

private:
    FastDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> delayLine { 8192 };
    double sampleRate = 44100.0;
    float baseDelay = 0.0f;
    float depth = 0.0f;
    float amount = 0.0f;
    std::array<float, 3> phase {};

    static constexpr int lfoRun = 128;
    std::array<std::array<float, lfoRun>, 3> lfo {};
};
