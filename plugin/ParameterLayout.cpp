#include "PluginProcessor.h"

juce::StringArray TovrelinProcessor::getPresetNames()
{
    return { "Organ",       "String Machine", "Synth Brass", "Octave Bass", "Cello (Bowed)", "Shimmer 12-String",
             "Trumpet",     "Saxophone",      "Flute",       "Pipe Organ",  "Warm Pad",      "Accordion Musette" };
}

juce::AudioProcessorValueTreeState::ParameterLayout TovrelinProcessor::createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    auto makeUnitParameter = [] (const juce::String& id, const juce::String& name, float defaultValue)
    {
        return std::make_unique<Float> (juce::ParameterID { id, 1 }, name, Range (0.0f, 1.0f, 0.001f, 1.0f), defaultValue);
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID { parameterIds::inGain, 1 }, "Input Gain", Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { parameterIds::preset, 1 }, "Instrument", getPresetNames(), 0),
                makeUnitParameter (parameterIds::direct, "Direct", 0.85f),
                makeUnitParameter (parameterIds::sub2, "Sub -2 Oct", 0.0f),
                makeUnitParameter (parameterIds::sub, "Sub -1 Oct", 0.7f),
                makeUnitParameter (parameterIds::up, "Up +1 Oct", 0.7f),
                makeUnitParameter (parameterIds::up2, "Up +2 Oct", 0.2f),
                makeUnitParameter (parameterIds::drive, "Drive", 0.05f),
                std::make_unique<Float> (juce::ParameterID { parameterIds::tone, 1 }, "Tone", Range (500.0f, 18000.0f, 1.0f, 0.3f), 8000.0f),
                makeUnitParameter (parameterIds::body, "Body", 0.3f),
                makeUnitParameter (parameterIds::dynamics, "Dynamics", 0.1f),
                std::make_unique<Float> (juce::ParameterID { parameterIds::attack, 1 }, "Attack / Swell", Range (0.0f, 2.0f, 0.001f, 0.4f), 0.0f),
                makeUnitParameter (parameterIds::vibrato, "Vibrato", 0.0f),
                makeUnitParameter (parameterIds::breath, "Breath", 0.0f),
                makeUnitParameter (parameterIds::ensemble, "Ensemble", 0.35f),
                makeUnitParameter (parameterIds::reverb, "Reverb", 0.15f),
                makeUnitParameter (parameterIds::mix, "Mix", 1.0f),
                std::make_unique<Float> (juce::ParameterID { parameterIds::outGain, 1 }, "Output Gain", Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f));
    return layout;
}
