#pragma once

#include "DelayLine.h"
#include "VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

/** Pitch vibrato: the lane is read from a short delay line whose delay swings around
    baseDelaySeconds with a free-running sine at rateHz, by up to depthSeconds x amount.
    The depth fades in with a noteGateSeconds gate once a note sounds, so short notes stay
    straight. At amount 0.0001 or below the stage is bypassed (no delay at all) and
    everything freezes. */
class Vibrato
{
public:
    static constexpr double baseDelaySeconds = 0.006;
    static constexpr double depthSeconds = 0.0035;
    static constexpr double longestDelaySeconds = 0.02; // what the line holds
    static constexpr float rateHz = 5.5f;
    static constexpr float noteGateSeconds = 0.35f;
    static constexpr float noteThreshold = 0.02f; // note envelope above which the gate opens
    static constexpr float offBelow = 0.0001f;

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        delayLine.prepare (1, (int) (longestDelaySeconds * sampleRate) + 4);
        baseDelay = (float) (baseDelaySeconds * sampleRate);
        reset();
    }

    void reset() noexcept
    {
        delayLine.reset();
        phase = 0.0f;
        noteGate = 0.0f;
    }

    void process (float* samples, const float* envelope, int n, float vibrato) noexcept
    {
        const auto amount = juce::jlimit (0.0f, 1.0f, vibrato);

        if (n == 0 || amount <= offBelow)
            return;

        const auto r = (float) sampleRate;
        const auto smoothing = std::exp (-1.0f / (noteGateSeconds * r));
        const auto increment = juce::MathConstants<float>::twoPi * rateHz / r;
        const auto depth = (float) (sampleRate * depthSeconds) * amount;

        // The LFO's sines a run at a time, in a loop that vectorises.
        for (int start = 0; start < n; start += lfoRun)
        {
            const auto m = std::min (lfoRun, n - start);
            vectormath::advancePhase (phase, increment, juce::MathConstants<float>::twoPi, lfo.data(), m);
            vectormath::sines (lfo.data(), lfo.data(), m);

            for (int i = start; i < start + m; ++i)
            {
                const auto target = envelope[i] > noteThreshold ? 1.0f : 0.0f;
                noteGate = target + (noteGate - target) * smoothing;

                delayLine.pushSample (0, samples[i]);
                const auto delay = std::max (baseDelay + lfo[(size_t) (i - start)] * (noteGate * depth), 1.0f);
                samples[i] = delayLine.popSample (0, delay);
            }
        }
    }

    /** How far the depth has faded in (0..1). */
    float getNoteGate() const noexcept { return noteGate; }

private:
    DelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    double sampleRate = 44100.0;
    float baseDelay = 0.0f;
    float phase = 0.0f;
    float noteGate = 0.0f;

    static constexpr int lfoRun = 128;
    std::array<float, lfoRun> lfo {};
};
