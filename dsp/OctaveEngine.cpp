#include "OctaveEngine.h"

#include <algorithm>
#include <cstring>

void OctaveEngine::prepare (double sampleRate, int maximumBlockSize)
{
    for (size_t v = 0; v < voices.size(); ++v)
    {
        voices[v].prepare (0, 0, sampleRate);
        voices[v].pitchRatio = pitchRatios[v];
    }

    latencySamples = voices[1].keepSize;

    directDelay.setMaximumDelayInSamples (latencySamples + 8);
    directDelay.prepare ({ sampleRate, 4096, 1 });
    directDelay.setDelay ((float) latencySamples);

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

    const std::array<float, 4> voiceLevels { levels.sub2, levels.sub, levels.up, levels.up2 };
    auto* shifted = voiceBuffer.getWritePointer (0);

    for (size_t v = 0; v < voices.size(); ++v)
    {
        if (voiceLevels[v] <= silentLevel)
            continue;

        stream (voices[v], monoIn, shifted, n);
        juce::FloatVectorOperations::addWithMultiply (voiceBus, shifted, voiceLevels[v], n);
    }
}

// Writes each input sample at writePos and reads the sample the previous frame left
// opposite it, running a frame whenever the input frame fills. Done in runs up to the
// next frame boundary; the result is the same as one sample at a time.
void OctaveEngine::stream (PhaseVocoder& voice, const float* in, float* out, int n) noexcept
{
    int done = 0;

    while (done < n)
    {
        const auto p = voice.writePos;
        const auto run = std::min (n - done, voice.fftSize - p);

        std::memcpy (voice.inputFrame.data() + p, in + done, sizeof (float) * (size_t) run);
        std::memcpy (out + done, voice.outputFrame.data() + (p - voice.keepSize), sizeof (float) * (size_t) run);

        done += run;
        voice.writePos = p + run;

        if (voice.writePos >= voice.fftSize)
        {
            voice.writePos = voice.keepSize;
            voice.processFrame();
        }
    }
}
