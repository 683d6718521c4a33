#pragma once

#include <juce_core/juce_core.h>

/** Takes the XML text out of a "VC2!" state block, as the framework's reader does (the
    magic, a positive length, at most that many bytes after the 8-byte header, ending early
    at a zero byte), but only when the framework's XML reader can be trusted with it.

    That reader is lax: it returns a root element whose tags are cut off by the end of the
    text (a truncated block would reset every parameter), loops for ever on a processing
    instruction followed by text inside an element, recurses once per nesting level (a
    block nested a million deep exhausts the host thread's stack), expands DTD entities
    without limit, and steps past the end of the text on malformed UTF-8. So the text must
    be well-formed UTF-8 and well-formed XML without a DTD (no attribute twice in a tag),
    with processing instructions only before the root element and at most 64 levels of
    elements. Every state this
    plug-in writes passes; anything else gives an empty string. */
juce::String readStateText (const void* data, int sizeInBytes);

namespace statetext
{
/** RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isWellFormedUtf8 (const char* text, size_t size);

/** Well-formed XML as described above, checked without recursion. */
bool isWellFormedXml (const char* text, size_t size, int maximumDepth);
} // namespace statetext
