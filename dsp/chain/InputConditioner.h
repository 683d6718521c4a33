#pragma once

#include "dsp/maths/Glide.h"

#include <juce_core/juce_core.h>

#include <cmath>

/** Cleans up the mono input before anything else hears it: the input gain, a one-pole DC
    blocker, then a noise gate that closes at gateThreshold (about -61 dBFS) and is fully
    open gateOpenRange above it, with a linear gain between. The gate's level follows the
    signal up at once and falls by gateRelease per sample (it does not follow the sample
    rate). */
class InputConditioner
{
public:
    static constexpr float dcBlockerPole = 0.9975f;
    static constexpr float gateRelease = 0.9995f;
    static constexpr float gateThreshold = 0.0009f;
    static constexpr float gateOpenRange = 0.0018f;

    void reset() noexcept { dcBlockX = dcBlockY = gateLevel = 0.0f; }

    /** Conditions n samples in place, taking the input gain from its glide sample by sample. */
    void process (float* samples, int n, Glide& inputGain) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = samples[i] * inputGain.next();
            const auto y = x - dcBlockX + dcBlockerPole * dcBlockY;
            dcBlockX = x;
            dcBlockY = y;

            const auto level = std::abs (y);
            gateLevel = level > gateLevel ? level : level + gateRelease * (gateLevel - level);

            const auto gateGain = juce::jlimit (0.0f, 1.0f, (gateLevel - gateThreshold) / gateOpenRange);
            samples[i] = y * gateGain;
        }
    }

private:
    float dcBlockX = 0.0f; // the DC blocker's last input
    float dcBlockY = 0.0f; // ... and its last output
    float gateLevel = 0.0f;
};
