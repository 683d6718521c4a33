#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A short guitar phrase, always the same: plucked single notes across the range, a
    strummed chord left to ring, a legato line, with silence between. Mono, peaking at
    -12 dBFS as a direct-injected instrument does. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);
