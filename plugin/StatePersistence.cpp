#include "PluginProcessor.h"
#include "StateText.h"

#include <cmath>

namespace
{
// A stored value must be a plain decimal number with a finite value. Anything else
// ("nan", "inf", text, an empty string) would reach the audio thread as NaN or as an
// arbitrary 0, so it counts as missing and the parameter returns to its default. An
// exponent is limited to four digits: the framework's number reader overflows an int
// on longer ones, and no parameter holds such a value anyway.
bool isFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    auto digits = [&p] (bool skipLeadingZeros)
    {
        int count = 0;
        for (; p.isDigit(); ++p)
            if (! (skipLeadingZeros && count == 0 && *p == '0'))
                ++count;
        return count;
    };

    if (*p == '+' || *p == '-')
        ++p;

    const auto integerDigits = digits (false);
    auto fractionDigits = 0;

    if (*p == '.')
    {
        ++p;
        fractionDigits = digits (false);
    }

    if (integerDigits + fractionDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        const auto exponentStart = p;
        if (digits (true) > 4 || p == exponentStart)
            return false;
    }

    return p.isEmpty() && std::isfinite (trimmed.getDoubleValue());
}
} // namespace

void TovrelinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// Only a text the XML reader can be trusted with is parsed (see readStateText). The voicing's
// filters follow the restored "preset" from the next block on.
void TovrelinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto text = readStateText (data, sizeInBytes); text.isNotEmpty())
    {
        if (const auto xml = juce::parseXML (text); xml != nullptr && xml->hasTagName (apvts.state.getType()))
        {
            for (auto* child : xml->getChildIterator())
                if (apvts.getParameter (child->getStringAttribute ("id")) != nullptr
                    && child->hasAttribute ("value") && ! isFiniteNumber (child->getStringAttribute ("value")))
                    child->removeAttribute ("value");

            apvts.replaceState (juce::ValueTree::fromXml (*xml));
        }
    }
}
