/*
 * Helpers for the command-line tools. voicingIndex resolves a voicing against the processor's
 * preset names. hostWrite turns text into a parameter and its normalised value: it resolves names
 * for the preset and for choice parameters, parses numbers with strtod and checks the range,
 * throwing Failure with the valid options listed. setParameter applies that value, and writePng
 * replaces a file with a PNG.
 */
#include "ToolSupport.h"

#include <cmath>
#include <cstdlib>

namespace tools
{
std::optional<int> voicingIndex (const juce::String& nameOrIndex)
{
    const auto names = TovrelinProcessor::getPresetNames();
    const auto text = nameOrIndex.trim();

    // Text made only of digits is read as an index. The emptiness check matters because an empty
    // string passes containsOnly. The index must be between 0 and the number of names minus one.
    if (text.containsOnly ("0123456789") && text.isNotEmpty())
    {
        const auto index = text.getIntValue();
        return juce::isPositiveAndBelow (index, names.size()) ? std::optional<int> (index) : std::nullopt;
    }

    // Names are matched ignoring case.
    const auto index = names.indexOf (text, true);
    return index >= 0 ? std::optional<int> (index) : std::nullopt;
}

juce::String voicingNames()
{
    return TovrelinProcessor::getPresetNames().joinIntoString (", ");
}

juce::String fileNameOf (const juce::String& voicingName)
{
    // Parentheses are removed before spaces are replaced, so they never leave stray dashes.
    return voicingName.removeCharacters ("()").replaceCharacter (' ', '-');
}

std::pair<juce::RangedAudioParameter*, float> hostWrite (TovrelinProcessor& processor, const juce::String& parameterId,
                                                         const juce::String& plainValue)
{
    auto* parameter = processor.apvts.getParameter (parameterId);

    if (parameter == nullptr)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            ids.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID);
        throw Failure ("unknown parameter '" + parameterId + "'; valid IDs: " + ids.joinIntoString (", "));
    }

    const auto range = parameter->getNormalisableRange();
    auto text = plainValue.trim();

    // Text that looks numeric skips the name lookup. A name is turned into its index string and
    // then parsed below like any other number.
    if (parameterId == parameterIds::preset && ! text.containsOnly ("0123456789.+-eE"))
    {
        const auto index = voicingIndex (text);
        if (! index)
            throw Failure ("unknown voicing '" + text + "'; voicings: " + voicingNames());
        text = juce::String (*index);
    }
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter); choice != nullptr && ! text.containsOnly ("0123456789.+-eE"))
    {
        // Choice labels are matched ignoring case, and a label becomes its index.
        const auto index = choice->choices.indexOf (text, true);
        if (index < 0)
            throw Failure ("unknown choice '" + text + "' for " + parameterId + "; choices: " + choice->choices.joinIntoString (", "));
        text = juce::String (index);
    }

    // The program never changes its locale, so strtod reads a decimal point.
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // Empty text, trailing characters (strtod stops at the 'x' of "1.5x") and infinities or NaN
    // are all rejected.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        throw Failure ("'" + plainValue + "' is not a number for " + parameterId);

    // The range is checked on the plain value, before it is normalised.
    if (value < range.start || value > range.end)
        throw Failure (parameterId + " takes " + juce::String (range.start) + " to " + juce::String (range.end) + ", not " + plainValue);

    return { parameter, parameter->convertTo0to1 ((float) value) };
}

void setParameter (TovrelinProcessor& processor, const juce::String& parameterId, const juce::String& plainValue)
{
    const auto [parameter, normalised] = hostWrite (processor, parameterId, plainValue);
    parameter->setValueNotifyingHost (normalised);
}
void writePng (const juce::File& file, const juce::Image& image)
{
    // The old file is deleted first because JUCE's FileOutputStream appends to an existing file
    // rather than truncating it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw Failure ("cannot write " + file.getFullPathName());
}
} // namespace tools
