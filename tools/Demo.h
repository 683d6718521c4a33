#pragma once

#include <juce_core/juce_core.h>

/** Renders the built-in phrase through all twelve voicings into `folder`: a WAV and a
    spectrogram per voicing, the dry phrase, and an index.html that shows them side by side
    with a player each and a table of levels. Returns the process exit code. */
int runDemo (const juce::File& folder, bool quiet);
