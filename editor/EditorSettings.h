#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** What the editor remembers for the user, across sessions and instances: the size the
    user chose for the window. It lives in a small settings file of its own in the user's
    config folder (~/.config/Tovrelin/editor.settings on Linux), apart from the Standalone
    app's Tovrelin.settings and from the plug-in's saved state, which never carries it.
    Instances that write at once take turns (an inter-process lock), and each write
    replaces the file whole. */
namespace editorsettings
{
/** The scale last chosen, or 1 when there is none (or it cannot be read). */
float rememberedScale();

/** Keeps a chosen scale for the next editor, in this process or another. */
void rememberScale (float scale);

/** The file it is kept in. */
juce::File file();
} // namespace editorsettings
