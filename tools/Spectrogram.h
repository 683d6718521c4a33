#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

/** A picture of a signal's spectrum over time: log-frequency (40 Hz to 16 kHz) against
    seconds, magnitude in dB relative to the loudest point, labelled axes and a title.
    All channels are summed first. */
juce::Image drawSpectrogram (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::String& title);
