// libFuzzer target: any bytes a user might hand the renderer as its input file. They go
// through the renderer's own reading code and, when they read as audio, the opening
// blocks go through a fresh processor. A crash, a sanitizer report, a hang or any
// exception but the renderer's one-line Failure is a fault.

#include "Renderer.h"

#include <cstdint>

// libFuzzer calls it by this name; declared first, as every function with outside linkage is here.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: JUCE's own statics may be gone by the time ours would be.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    static const juce::TemporaryFile input (".audio"); // one per process, removed at exit

    if (! input.getFile().replaceWithData (data, size))
        __builtin_trap();

    try
    {
        const auto audio = readAudioFile (input.getFile());

        // A few blocks are enough to reach every stage with what the file holds.
        const auto opening = juce::jmin (audio.samples.getNumSamples(), 1024);
        juce::AudioBuffer<float> samples (audio.samples.getNumChannels(), opening);
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            samples.copyFrom (ch, 0, audio.samples, ch, 0, opening);

        RenderSettings settings;
        settings.blockSizes = { 256, 17 };
        settings.tailSeconds = 0.0;
        renderThroughTovrelin (samples, audio.sampleRate, settings);
    }
    catch (const tools::Failure&)
    {
    }

    return 0;
}
