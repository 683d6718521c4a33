#pragma once

#include "dsp/maths/Glide.h"

#include <juce_dsp/juce_dsp.h>

/** Drive: a tanh curve normalised to reach +-1 at an input of +-1, with an input gain
    from 1 to 1 + maximumBoost, crossfaded with the clean signal by the amount itself,
    which glides. Skipped at offBelow or below. */
class Drive
{
public:
    static constexpr float maximumBoost = 18.0f;
    static constexpr float offBelow = 0.0001f;

    void prepare (double sampleRate)
    {
        amount.prepare (sampleRate);
        reset();
    }

    void reset() noexcept { amount.reset(); }

    void process (float* samples, int n, float drive) noexcept;

private:
    Glide amount;
};

/** Tone: a low-pass whose cutoff opens with the note envelope,
    cutoff = tone x (1 + envelope x envelopeDepth x dynamics), held between lowestCutoff
    and the ceiling: highestCutoff, or ceilingShareOfRate x the rate where that is lower,
    so the filter stays valid at low rates. The cutoff follows every sample.

    The filter is JUCE's TPT state-variable low-pass (juce::dsp::StateVariableTPTFilter,
    resonance 1/sqrt 2) retuned on every sample. The coefficients of a run of samples are
    worked out together in a loop that vectorises, and the filter steps in its state-space
    form, where the two states update side by side rather than one after the other: within
    float rounding of JUCE's class with setCutoffFrequency called on every sample (a test
    checks it). */
class ToneFilter
{
public:
    static constexpr float envelopeDepth = 4.0f;
    static constexpr float lowestCutoff = 300.0f;
    static constexpr float highestCutoff = 18000.0f;
    static constexpr float ceilingShareOfRate = 0.49f;

    void prepare (double sampleRate)
    {
        piOverRate = (float) (juce::MathConstants<double>::pi / sampleRate);
        ceiling = std::min (highestCutoff, ceilingShareOfRate * (float) sampleRate);
        toneHz.prepare (sampleRate);
        dynamicsAmount.prepare (sampleRate);
        reset();
    }

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
        toneHz.reset();
        dynamicsAmount.reset();
    }

    /** Filters n samples in place, following envelope[i] for sample i. "tone" and
        "dynamics" glide. */
    void process (float* samples, const float* envelope, int n, float tone, float dynamics) noexcept;

private:
    template <typename Control>
    void run (float* samples, const float* envelope, int n, Control tone, Control dynamics) noexcept;

    float piOverRate = juce::MathConstants<float>::pi / 44100.0f;
    float ceiling = highestCutoff;
    float s1 = 0.0f, s2 = 0.0f;
    Glide toneHz, dynamicsAmount;
};
