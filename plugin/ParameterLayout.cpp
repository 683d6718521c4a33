#include "PluginProcessor.h"

juce::StringArray TovrelinProcessor::getPresetNames()
{
    return { "Organ",       "String Machine", "Synth Brass", "Octave Bass", "Cello (Bowed)", "Shimmer 12-String",
             "Trumpet",     "Saxophone",      "Flute",       "Pipe Organ",  "Warm Pad",      "Accordion Musette" };
}

// The parameter IDs are the lasting keys of automation and saved state: never rename them.
juce::AudioProcessorValueTreeState::ParameterLayout TovrelinProcessor::createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    auto makeUnitParameter = [] (const juce::String& id, const juce::String& name, float defaultValue)
    {
        return std::make_unique<Float> (juce::ParameterID { id, 1 }, name, Range (0.0f, 1.0f, 0.001f, 1.0f), defaultValue);
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { "inGain", 1 }, "Input Gain", Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "preset", 1 }, "Instrument", getPresetNames(), 0),
                makeUnitParameter ("direct", "Direct", 0.85f),
                makeUnitParameter ("sub2", "Sub -2 Oct", 0.0f),
                makeUnitParameter ("sub", "Sub -1 Oct", 0.7f),
                makeUnitParameter ("up", "Up +1 Oct", 0.7f),
                makeUnitParameter ("up2", "Up +2 Oct", 0.2f),
                makeUnitParameter ("drive", "Drive", 0.05f),
                std::make_unique<Float> (juce::ParameterID { "tone", 1 }, "Tone", Range (500.0f, 18000.0f, 1.0f, 0.3f), 8000.0f),
                makeUnitParameter ("body", "Body", 0.3f),
                makeUnitParameter ("dynamics", "Dynamics", 0.1f),
                std::make_unique<Float> (juce::ParameterID { "attack", 1 }, "Attack / Swell", Range (0.0f, 2.0f, 0.001f, 0.4f), 0.0f),
                makeUnitParameter ("vibrato", "Vibrato", 0.0f),
                makeUnitParameter ("breath", "Breath", 0.0f),
                makeUnitParameter ("ensemble", "Ensemble", 0.35f),
                makeUnitParameter ("reverb", "Reverb", 0.15f),
                makeUnitParameter ("mix", "Mix", 1.0f),
                std::make_unique<Float> (juce::ParameterID { "outGain", 1 }, "Output Gain", Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f));
    return layout;
}
