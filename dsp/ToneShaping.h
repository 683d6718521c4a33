#pragma once

#include <juce_dsp/juce_dsp.h>

/** Drive: a tanh curve normalised to reach +-1 at an input of +-1, with an input gain
    from 1 to 19, crossfaded with the clean signal by the amount itself. Skipped at
    0.0001 or below. */
void applyDrive (float* samples, int n, float drive) noexcept;

/** Tone: a low-pass whose cutoff opens with the note envelope,
    cutoff = tone x (1 + envelope x 4 x dynamics), limited to 300 Hz .. 18 kHz and to
    0.49 x the sample rate so the filter stays valid at low rates. The cutoff is
    recomputed on every sample. */
void applyTone (juce::dsp::StateVariableTPTFilter<float>& filter, float* samples, const float* envelope, int n,
                float tone, float dynamics, double sampleRate) noexcept;
