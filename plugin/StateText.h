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
    be well-formed XML in UTF-8, as expat judges it, without a DTD, with processing
    instructions only before the root element and at most 64 levels of elements. Every
    state this plug-in writes passes; anything else gives an empty string. */
juce::String readStateText (const void* data, int sizeInBytes);
