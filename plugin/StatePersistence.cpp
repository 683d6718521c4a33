#include "PluginProcessor.h"

#include <cmath>

namespace
{
// Our own states nest two levels deep. The XML reader recurses once per level, so a
// hostile block nested a million deep would exhaust the stack of the host's thread.
constexpr int maximumNesting = 64;

// The text of a "VC2!" block, as the framework's reader takes it: at most the length
// field's count of bytes after the 8-byte header, ending early at a zero byte.
juce::String stateText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const auto size = (size_t) (std::find (text, text + available, '\0') - text);

    // A copy with a zero after it: the UTF-8 decoder reads a multi-byte sequence's
    // continuation bytes before it checks the end, which would run past the host's block.
    juce::MemoryBlock copy (size + 4, true);
    copy.copyFrom (text, 0, size);
    return juce::String::fromUTF8 (static_cast<const char*> (copy.getData()), (int) size);
}

// An upper bound of the element nesting depth (comments and declarations are counted
// generously: this only has to keep pathological documents away from the parser).
int nestingDepth (const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '<')
        {
            const auto next = *p;

            if (next == '/')
                --depth;
            else if (next != '?' && next != '!')
                deepest = juce::jmax (deepest, ++depth);
        }
        else if (c == '>' && previous == '/')
        {
            --depth;
        }

        previous = c;
    }

    return deepest;
}

// A stored value must be a plain decimal number with a finite value. Anything else
// ("nan", "inf", text, an empty string) would reach the audio thread as NaN or as an
// arbitrary 0, so it counts as missing and the parameter returns to its default.
bool isFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    auto digits = [&p]
    {
        int count = 0;
        for (; p.isDigit(); ++p)
            ++count;
        return count;
    };

    if (*p == '+' || *p == '-')
        ++p;

    auto mantissaDigits = digits();

    if (*p == '.')
    {
        ++p;
        mantissaDigits += digits();
    }

    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (digits() == 0)
            return false;
    }

    return p.isEmpty() && std::isfinite (trimmed.getDoubleValue());
}

// The framework's reader returns the root element even when its start or end tag is cut
// off by the end of the text, which would reset every parameter from a truncated block.
// A saved state always ends with its root's end tag.
bool endsItsRootElement (const juce::String& text)
{
    return text.trimEnd().endsWithChar ('>');
}
} // namespace

void TovrelinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}


void TovrelinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = stateText (data, sizeInBytes);

    if (text.isNotEmpty() && endsItsRootElement (text) && nestingDepth (text) <= maximumNesting)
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

    updateVoicing (currentVoicingIndex());
}
