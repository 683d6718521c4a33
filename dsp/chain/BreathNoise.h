#pragma once

#include "Voicing.h"
#include "dsp/maths/Glide.h"

#include <cstdint>

/** Air noise that follows the playing level: white noise from a 32-bit linear
    congruential generator (Numerical Recipes' constants), coloured by the voicing's
    band-pass and scaled by the note envelope, the "breath" amount (which glides) and
    outputGain. The sequence restarts from the same seed at every prepare. */
class BreathNoise
{
public:
    static constexpr std::uint32_t initialSeed = 0x01234567u;
    static constexpr float outputGain = 0.9f;
    static constexpr float offBelow = 0.0001f;
    static constexpr float defaultColourHz = 3000.0f, defaultColourQ = 0.8f; // until a voicing sets its own

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        colourFilter.reset();
        setColor (defaultColourHz, defaultColourQ);
        amount.prepare (sampleRate);
        reset();
    }

    /** Clears the colour filter and restarts the generator; the colour stays. */
    void reset() noexcept
    {
        colourFilter.reset();
        seed = initialSeed;
        amount.reset();
    }

    /** Designs the band-pass for this object's sample rate and installs it, keeping the
        filter state. Not for the audio thread. */
    void setColor (float frequency, float q)
    {
        installColour (voicing::breathColour (sampleRate, frequency, q));
    }

    void installColour (const BiquadCoefficients& coefficients) noexcept
    {
        colourFilter.c = coefficients;
    }

    /** Adds the noise to voiceBus; while the amount rests at offBelow or below, the
        generator and the filter hold still. */
    void process (float* voiceBus, const float* envelope, int n, float breath) noexcept
    {
        amount.setTarget (juce::jlimit (0.0f, 1.0f, breath));

        if (amount.staysAtOrBelow (offBelow))
        {
            amount.skip (n);
            return;
        }

        forEachRun (amount, n, [&] (int start, int count, auto level)
        {
            if (restsAtOrBelow (level, offBelow))
                return;

            for (int i = start; i < start + count; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const auto white = (float) (seed >> 9) * (1.0f / 4194304.0f) - 1.0f;
                const auto coloured = colourFilter.processSample (white);
                voiceBus[i] += coloured * envelope[i] * level[i - start] * outputGain;
            }
        });
    }

    double getSampleRate() const noexcept { return sampleRate; }
    BiquadCoefficients getColour() const noexcept { return colourFilter.c; }
    std::uint32_t getSeed() const noexcept { return seed; }

private:
    Biquad colourFilter;
    double sampleRate = 44100.0;
    std::uint32_t seed = initialSeed;
    Glide amount;
};
