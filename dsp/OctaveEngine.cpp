/*
 * Mixes the octave stack onto one bus: the input, delayed by the latency and scaled by the direct
 * level, plus each shifted voice whose level is above silentLevel, rendered into a shared scratch
 * buffer and added at its level. prepare sizes the delay and scratch buffer and must run before
 * process.
 */
#include "OctaveEngine.h"

#include <algorithm>

void OctaveEngine::prepare (double sampleRate, int maximumBlockSize)
{
    for (size_t v = 0; v < voices.size(); ++v)
    {
        voices[v].prepare (sampleRate);
        voices[v].setPitchRatio (pitchRatios[v]);
    }

    latencySamples = latency;

    directDelay.setMaximumDelayInSamples (latencySamples + 8);
    directDelay.prepare ({ sampleRate, 4096, 1 });
    directDelay.setDelay ((float) latencySamples);

    // The scratch holds one voice's block at a time, at least 4096 samples, so any n up to
    // maximumBlockSize fits, as the assertion in process checks.
    voiceBuffer.setSize (1, std::max (4096, maximumBlockSize));
    reset();
}

void OctaveEngine::reset() noexcept
{
    for (auto& voice : voices)
        voice.reset();

    directDelay.reset();
}

void OctaveEngine::process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept
{
    jassert (n <= voiceBuffer.getNumSamples());

    // The direct voice runs at every level, so its delay always moves with the input.
    for (int i = 0; i < n; ++i)
    {
        directDelay.pushSample (0, monoIn[i]);
        voiceBus[i] = directDelay.popSample (0) * levels.direct;
    }

    // Same order as pitchRatios and voices: ratios 0.25, 0.5, 2 and 4.
    const std::array<float, 4> voiceLevels { levels.sub2, levels.sub, levels.up, levels.up2 };
    auto* shifted = voiceBuffer.getWritePointer (0);

    for (size_t v = 0; v < voices.size(); ++v)
    {
        // A skipped voice is not fed this block, so its state stays as it was until its level
        // rises.
        if (voiceLevels[v] <= silentLevel)
            continue;

        voices[v].process (monoIn, shifted, n);
        juce::FloatVectorOperations::addWithMultiply (voiceBus, shifted, voiceLevels[v], n);
    }
}
