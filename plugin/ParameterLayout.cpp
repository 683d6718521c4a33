/*
 * Turns each row of parameterTable into a host parameter and binds ParameterValues to the state's
 * live values in the same row order. A row with choices becomes a choice parameter whose default
 * is the row's default cast to an index; any other row becomes a float over its minimum, maximum,
 * step and skew.
 */
#include "PluginProcessor.h"

juce::StringArray TovrelinProcessor::getPresetNames()
{
    return juce::StringArray (voicingNames.data(), (int) voicingNames.size());
}

juce::AudioProcessorValueTreeState::ParameterLayout TovrelinProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
    {
        // The version hint goes into the ID, so the engine row is tagged with version 2.
        const juce::ParameterID id { spec.id, spec.versionHint };

        if (spec.isChoice())
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, spec.name, juce::StringArray (spec.choices, spec.numChoices()), (int) spec.defaultValue,
                                                                      juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, spec.name, juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step, spec.skew),
                                                                     spec.defaultValue, juce::AudioParameterFloatAttributes().withAutomatable (spec.automatable)));
    }

    return layout;
}

TovrelinProcessor::ParameterValues::ParameterValues (const juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        // Slot i holds row i's value, so a row's index from parameterIndex finds its value here.
        values[i] = state.getRawParameterValue (parameterTable[i].id);

        // A state built without one of the table's IDs fails at construction rather than when the
        // value is read.
        if (values[i] == nullptr)
            throw std::logic_error (std::string ("no parameter ") + parameterTable[i].id);
    }
}
