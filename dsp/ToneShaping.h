#pragma once

#include <juce_dsp/juce_dsp.h>

/** Drive: a tanh curve normalised to reach +-1 at an input of +-1, with an input gain
    from 1 to 19, crossfaded with the clean signal by the amount itself. Skipped at
    0.0001 or below. */
void applyDrive (float* samples, int n, float drive) noexcept;

/** The tone stage's low-pass: JUCE's TPT state-variable filter (juce::dsp::
    StateVariableTPTFilter, low-pass output, resonance 1/sqrt 2) with a new cutoff on every
    sample. The coefficients of a run of samples are worked out together in a loop that
    vectorises, and the filter steps in its state-space form, where the two states update
    side by side rather than one after the other: within float rounding of JUCE's class
    with setCutoffFrequency called on every sample. */
class ToneFilter
{
public:
    void prepare (double sampleRate) noexcept
    {
        piOverRate = (float) (juce::MathConstants<double>::pi / sampleRate);
        reset();
    }

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    /** Filters n samples in place, sample i at cutoffs[i] Hz (below half the rate). */
    void process (float* samples, const float* cutoffs, int n) noexcept;

    /** The cutoff of the last sample filtered. */
    float getCutoffFrequency() const noexcept { return cutoff; }

private:
    float piOverRate = juce::MathConstants<float>::pi / 44100.0f;
    float s1 = 0.0f, s2 = 0.0f;
    float cutoff = 1000.0f;
};

/** Tone: a low-pass whose cutoff opens with the note envelope,
    cutoff = tone x (1 + envelope x 4 x dynamics), limited to 300 Hz .. 18 kHz and to
    0.49 x the sample rate so the filter stays valid at low rates. The cutoff is
    recomputed on every sample. */
void applyTone (ToneFilter& filter, float* samples, const float* envelope, int n,
                float tone, float dynamics, double sampleRate) noexcept;
