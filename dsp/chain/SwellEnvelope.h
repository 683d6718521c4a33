#pragma once

#include "dsp/maths/Glide.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

/** Softens note onsets into a swell. A fast level follower (fastAttackSeconds up,
    fastReleaseSeconds down) is chased by a slow one over the "attack" time; their ratio
    slow / fast is the gain, so it ramps from near 0 to 1 at an onset and stays at 1 while
    the note sustains and decays. Off at offAtOrBelow seconds of attack or less, and once
    off, both levels freeze.

    Switching it on or off crossfades over Glide::glideSeconds between the lane as it
    comes and the swelled lane, so the change never clicks. Switched on during a held
    note, the followers start from where they froze: the note fades down and swells in
    again over the attack time, as a new note would. A new attack time while on changes
    only how fast the slow follower moves, which keeps the gain continuous. */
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
        onOff.prepare (sampleRate);
        reset();
    }

    void reset() noexcept
    {
        fastLevel = 0.0f;
        slowLevel = 0.0f;
        onOff.reset();
    }

    void process (float* samples, int n, float attackSeconds) noexcept
    {
        const auto on = attackSeconds > offAtOrBelow;
        onOff.set (on);

        if (on)
            attackInUse = attackSeconds;

        if (n == 0 || ! onOff.isRunning())
            return;

        const auto releaseTime = std::max (slowReleaseShare * attackInUse, (float) fastReleaseSeconds);
        const auto slowAttack = (float) std::exp (-1.0 / (sampleRate * attackInUse));
        const auto slowRelease = (float) std::exp (-1.0 / (sampleRate * releaseTime));

        for (int i = 0; i < n; ++i)
        {
            const auto level = std::abs (samples[i]);
            fastLevel = level + (fastLevel - level) * (level > fastLevel ? fastAttack : fastRelease);
            slowLevel = fastLevel + (slowLevel - fastLevel) * (fastLevel > slowLevel ? slowAttack : slowRelease);

            const auto gain = juce::jlimit (0.0f, 1.0f, slowLevel / (fastLevel + levelOffset));

            if (! onOff.isFading())
            {
                samples[i] *= gain;
                continue;
            }

            samples[i] += (samples[i] * gain - samples[i]) * onOff.nextShare();

            if (! onOff.isRunning())
                return; // off: the followers freeze here
        }
    }

private:
    double sampleRate = 44100.0;
    float fastAttack = 0.0f;
    float fastRelease = 0.0f;
    float fastLevel = 0.0f;
    float slowLevel = 0.0f;

    float attackInUse = 1.0f; // the last attack time above offAtOrBelow
    SwitchFade onOff;
};
