#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** A "VC2!" state block around any text, valid XML or not: the magic, the text's length
    in bytes (little-endian), the declaration, one space, the text and a zero. */
inline juce::MemoryBlock stateBlock (const std::string& document)
{
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + document;
    const auto length = (juce::uint32) text.size();

    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto byte = (char) ((length >> (8 * i)) & 0xff);
        block.append (&byte, 1);
    }
    block.append (text.data(), length);
    block.append ("", 1);
    return block;
}

inline juce::MemoryBlock stateBlock (const juce::String& document)
{
    return stateBlock (document.toStdString());
}

inline juce::MemoryBlock stateBlock (const char* document)
{
    return stateBlock (std::string (document));
}

inline std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}
