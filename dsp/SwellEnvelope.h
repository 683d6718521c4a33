#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

/** Softens note onsets into a swell. A fast level follower (2 ms up, 80 ms down) is
    chased by a slow one over the "attack" time; their ratio slow / fast is the gain, so
    it ramps from near 0 to 1 at an onset and stays at 1 while the note sustains and
    decays. Off at "attack" 0.001 s or below, with both levels frozen. */
class SwellEnvelope
{
public:
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        fastAttack = (float) std::exp (-1.0 / (0.002 * sampleRate));
        fastRelease = (float) std::exp (-1.0 / (0.08 * sampleRate));
        reset();
    }

    void reset() noexcept
    {
        fastLevel = 0.0f;
        slowLevel = 0.0f;
        active = false;
    }

    void process (float* samples, int n, float attackSeconds) noexcept
    {
        active = attackSeconds > 0.001f;
        const auto attackTime = std::max (attackSeconds, 0.001f);
        const auto releaseTime = std::max (0.6f * attackSeconds, 0.08f);
        slowAttack = (float) std::exp (-1.0 / (sampleRate * attackTime));
        slowRelease = (float) std::exp (-1.0 / (sampleRate * releaseTime));

        if (n == 0 || ! active)
            return;

        for (int i = 0; i < n; ++i)
        {
            const auto level = std::abs (samples[i]);
            fastLevel = level + (fastLevel - level) * (level > fastLevel ? fastAttack : fastRelease);
            slowLevel = fastLevel + (slowLevel - fastLevel) * (fastLevel > slowLevel ? slowAttack : slowRelease);

            const auto gain = juce::jlimit (0.0f, 1.0f, slowLevel / (fastLevel + 0.0001f));
            samples[i] *= gain;
        }
    }

    /** The per-sample smoothing coefficients in use (the slow ones from the last block). */
    struct Coefficients
    {
        float fastAttack, fastRelease, slowAttack, slowRelease;
    };

    Coefficients getCoefficients() const noexcept { return { fastAttack, fastRelease, slowAttack, slowRelease }; }
    float getFastLevel() const noexcept { return fastLevel; }
    bool isActive() const noexcept { return active; }

private:
    double sampleRate = 44100.0;
    float fastAttack = 0.0f;
    float fastRelease = 0.0f;
    float slowAttack = 0.0f;
    float slowRelease = 0.0f;
    float fastLevel = 0.0f;
    float slowLevel = 0.0f;
    bool active = false;
};
