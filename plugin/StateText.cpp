#include "StateText.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace
{
constexpr int maximumNesting = 64; // our own states nest two levels deep

// Expat decides well-formedness (UTF-8, names, attributes given once, references,
// elements closed, nothing after the root). These are the framework reader's own needs
// on top: it expands a DTD's entities without limit, loops for ever on a processing
// instruction inside an element, and recurses once per level of nesting.
struct ReaderRules
{
    XML_Parser parser;
    int depth = 0;
    bool insideRoot = false;
    bool broken = false;

    void refuse()
    {
        broken = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static ReaderRules& of (void* userData) { return *static_cast<ReaderRules*> (userData); }

    static void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char**)
    {
        auto& rules = of (userData);
        rules.insideRoot = true;

        if (++rules.depth > maximumNesting)
            rules.refuse();
    }

    static void XMLCALL endElement (void* userData, const XML_Char*) { --of (userData).depth; }

    static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
    {
        if (of (userData).insideRoot)
            of (userData).refuse();
    }

    static void XMLCALL documentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of (userData).refuse();
    }
};

bool isTrustedXml (const char* text, int size)
{
    // The encoding given here overrides the document's declaration: the framework reads
    // UTF-8 whatever the text claims, so UTF-8 is what must be well-formed.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                                 &XML_ParserFree);
    if (parser == nullptr)
        return false;

    ReaderRules rules { parser.get() };
    XML_SetUserData (parser.get(), &rules);
    XML_SetElementHandler (parser.get(), ReaderRules::startElement, ReaderRules::endElement);
    XML_SetProcessingInstructionHandler (parser.get(), ReaderRules::processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), ReaderRules::documentType);

    return XML_Parse (parser.get(), text, size, XML_TRUE) == XML_STATUS_OK && ! rules.broken;
}
} // namespace

juce::String readStateText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = juce::jmin (sizeInBytes - 8, length);
    const auto size = (int) (std::find (text, text + available, '\0') - text);

    if (! isTrustedXml (text, size))
        return {};

    return juce::String::fromUTF8 (text, size);
}
