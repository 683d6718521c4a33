#pragma once

#include "FastDelayLine.h"
#include "FastMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

/** Pitch vibrato: the lane is read from a short delay line whose delay swings around
    6 ms with a free-running 5.5 Hz sine, by up to 3.5 ms x amount. The depth fades in
    with a 0.35 s gate once a note sounds, so short notes stay straight. At "vibrato"
    0.0001 or below the stage is bypassed (no delay at all) and everything freezes. */
class Vibrato
{
public:
    void prepare (double newSampleRate, int maximumBlockSize)
    {
        sampleRate = newSampleRate;
        delayLine.prepare ({ sampleRate, (juce::uint32) std::max (1, maximumBlockSize), 1 });
        delayLine.setMaximumDelayInSamples ((int) (0.02 * sampleRate) + 4);
        baseDelay = (float) (0.006 * sampleRate);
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
        amount = juce::jlimit (0.0f, 1.0f, vibrato);
        rate = 5.5f;

        if (n == 0 || amount <= 0.0001f)
            return;

        const auto r = (float) sampleRate;
        const auto smoothing = std::exp (-1.0f / (0.35f * r));
        const auto increment = juce::MathConstants<float>::twoPi * rate / r;
        const auto depth = (float) (sampleRate * 0.0035) * amount;

        // The LFO's sines a run at a time, in a loop that vectorises.
        for (int start = 0; start < n; start += lfoRun)
        {
            const auto m = std::min (lfoRun, n - start);
            fastmath::advancePhase (phase, increment, juce::MathConstants<float>::twoPi, lfo.data(), m);
            fastmath::sines (lfo.data(), lfo.data(), m);

            for (int i = start; i < start + m; ++i)
            {
                const auto target = envelope[i] > 0.02f ? 1.0f : 0.0f;
                noteGate = target + (noteGate - target) * smoothing;

                delayLine.pushSample (0, samples[i]);
                const auto delay = std::max (baseDelay + lfo[(size_t) (i - start)] * (noteGate * depth), 1.0f);
                samples[i] = delayLine.popSample (0, delay);
            }
        }
    }

    /** How far the depth has faded in (0..1), and the LFO's phase in radians. */
    float getNoteGate() const noexcept { return noteGate; }
    float getPhase() const noexcept { return phase; }

private:
    FastDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> delayLine { 2048 };
    double sampleRate = 44100.0;
    float baseDelay = 0.0f;
    float amount = 0.0f;
    float rate = 5.5f;
    float phase = 0.0f;
    float noteGate = 0.0f;

    static constexpr int lfoRun = 128;
    std::array<float, lfoRun> lfo {};
};
