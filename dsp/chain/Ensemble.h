#pragma once

#include "dsp/maths/DelayLine.h"
#include "dsp/maths/Glide.h"
#include "dsp/maths/VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

/** Turns the mono lane into a stereo pair with three slowly modulated delay taps, like
    three players slightly out of time and tune: tap 0 goes left, tap 1 right, tap 2 to
    both at sharedTapGain. Each tap's delay swings by depthMilliseconds either side of
    baseDelaySeconds with its own sine. The dry part stays undelayed and identical on both
    sides. Always runs; at amount 0 both sides equal the input exactly. The delays never
    move with the amount, which only scales the gains and glides. */
class Ensemble
{
public:
    static constexpr double baseDelaySeconds = 0.011;
    static constexpr float depthMilliseconds = 3.0f;
    static constexpr double longestDelaySeconds = 0.05; // what the line holds

    /** The taps' LFOs: lfoHz times each tap's factor, starting a third of a turn apart. */
    static constexpr float lfoHz = 0.5f;
    static constexpr std::array<float, 3> lfoRateFactors { 1.0f, 1.18f, 0.79f };
    static constexpr std::array<float, 3> lfoStartPhases { 0.0f, juce::MathConstants<float>::twoPi / 3.0f,
                                                           2.0f * juce::MathConstants<float>::twoPi / 3.0f };

    /** At amount a: dry (1 - dryCut x a), each tap tapGain x a, the shared tap sharedTapGain of that. */
    static constexpr float dryCut = 0.5f, tapGain = 0.7f, sharedTapGain = 0.6f;

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        delayLine.prepare (1, (int) (longestDelaySeconds * sampleRate) + 4);
        baseDelay = (float) (baseDelaySeconds * sampleRate);
        depth = (float) (0.001 * sampleRate) * depthMilliseconds;
        amount.prepare (sampleRate);
        reset();
    }

    void reset() noexcept
    {
        delayLine.reset();
        phase = lfoStartPhases;
        amount.reset();
    }

    void process (const float* input, float* left, float* right, int n, float ensemble) noexcept
    {
        amount.setTarget (juce::jlimit (0.0f, 1.0f, ensemble));
        forEachRun (amount, n, [&] (int start, int count, auto a)
                    { run (input + start, left + start, right + start, count, a); });
    }

private:
    template <typename Control>
    void run (const float* input, float* left, float* right, int n, Control share) noexcept
    {
        const auto r = (float) sampleRate;
        std::array<float, 3> increment {};
        for (size_t k = 0; k < 3; ++k)
            increment[k] = juce::MathConstants<float>::twoPi * lfoHz * lfoRateFactors[k] / r;

        std::array<float, 3> tap {};

        // The LFOs' sines a run at a time, in a loop that vectorises.
        for (int start = 0; start < n; start += lfoRun)
        {
            const auto m = std::min (lfoRun, n - start);

            for (size_t k = 0; k < 3; ++k)
            {
                vectormath::advancePhase (phase[k], increment[k], juce::MathConstants<float>::twoPi, lfo[k].data(), m);
                vectormath::sines (lfo[k].data(), lfo[k].data(), m);
            }

            for (int i = 0; i < m; ++i)
            {
                const auto x = input[start + i];
                delayLine.pushSample (0, x);

                for (size_t k = 0; k < 3; ++k)
                    tap[k] = delayLine.popSample (0, std::max (baseDelay + depth * lfo[k][(size_t) i], 1.0f), false);

                delayLine.popSample (0, baseDelay, true);

                const auto dryGain = 1.0f - dryCut * share[start + i];
                const auto wetGain = tapGain * share[start + i];
                left[start + i] = dryGain * x + wetGain * (tap[0] + sharedTapGain * tap[2]);
                right[start + i] = dryGain * x + wetGain * (tap[1] + sharedTapGain * tap[2]);
            }
        }
    }

    DelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    double sampleRate = 44100.0;
    float baseDelay = 0.0f;
    float depth = 0.0f;
    std::array<float, 3> phase {};
    Glide amount;

    static constexpr int lfoRun = 128;
    std::array<std::array<float, lfoRun>, 3> lfo {};
};
