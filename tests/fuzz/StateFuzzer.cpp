// libFuzzer target: any bytes a host might hand to setStateInformation. A crash, a hang,
// a leak or a parameter left outside its range is a failure.

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdint>

// libFuzzer calls it by this name; declared first, as every function with outside linkage is here.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: JUCE's own statics may be gone by the time ours would be.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new TovrelinProcessor();
    juce::ignoreUnused (juce);

    processor->setStateInformation (data, (int) size);

    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        const auto value = processor->apvts.getRawParameterValue (ranged->paramID)->load();
        const auto range = ranged->getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            __builtin_trap();
    }

    return 0;
}
