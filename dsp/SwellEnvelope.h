#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

/** Softens note onsets into a swell. A fast level follower (fastAttackSeconds up,
    fastReleaseSeconds down) is chased by a slow one over the "attack" time; their ratio
    slow / fast is the gain, so it ramps from near 0 to 1 at an onset and stays at 1 while
    the note sustains and decays. Off at offAtOrBelow seconds of attack or less, with both
    levels frozen. */
class SwellEnvelope
{
public:
    static constexpr double fastAttackSeconds = 0.002;
    static constexpr double fastReleaseSeconds = 0.08;
    static constexpr float offAtOrBelow = 0.001f;
    static constexpr float slowReleaseShare = 0.6f; // of the attack time, at least fastReleaseSeconds
    static constexpr float levelOffset = 0.0001f;   // keeps the ratio finite in silence

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        fastAttack = (float) std::exp (-1.0 / (fastAttackSeconds * sampleRate));
        fastRelease = (float) std::exp (-1.0 / (fastReleaseSeconds * sampleRate));
        reset();
    }

    void reset() noexcept
    {
        fastLevel = 0.0f;
        slowLevel = 0.0f;
    }

    void process (float* samples, int n, float attackSeconds) noexcept
    {
        if (n == 0 || attackSeconds <= offAtOrBelow)
            return;

        const auto releaseTime = std::max (slowReleaseShare * attackSeconds, (float) fastReleaseSeconds);
        const auto slowAttack = (float) std::exp (-1.0 / (sampleRate * attackSeconds));
        const auto slowRelease = (float) std::exp (-1.0 / (sampleRate * releaseTime));

        for (int i = 0; i < n; ++i)
        {
            const auto level = std::abs (samples[i]);
            fastLevel = level + (fastLevel - level) * (level > fastLevel ? fastAttack : fastRelease);
            slowLevel = fastLevel + (slowLevel - fastLevel) * (fastLevel > slowLevel ? slowAttack : slowRelease);

            const auto gain = juce::jlimit (0.0f, 1.0f, slowLevel / (fastLevel + levelOffset));
            samples[i] *= gain;
        }
    }

private:
    double sampleRate = 44100.0;
    float fastAttack = 0.0f;
    float fastRelease = 0.0f;
    float fastLevel = 0.0f;
    float slowLevel = 0.0f;
};
