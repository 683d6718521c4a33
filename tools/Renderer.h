#pragma once

#include "ToolSupport.h"

#include <functional>
#include <vector>

/** How to run a file through Tovrelin offline. */
struct RenderSettings
{
    std::vector<int> blockSizes { 512 };       // cycled through, as a host's varying blocks
    std::optional<int> voicing;                // applied as the editor's selector does
    std::vector<std::pair<juce::String, juce::String>> parameterValues; // plain values, after the voicing
    bool raw = false;                          // exactly what the callback produced, latency included
    double tailSeconds = 2.0;                  // kept after the input ends (not with raw)
    int outputChannels = 2;
};

/** Runs `input` (one or two channels) through a fresh TovrelinProcessor exactly as a host
    would: bus layout from the channel count, prepare at the rate, blocks of the given
    sizes. Unless raw, the result is aligned with the input (the reported latency removed)
    and carries the tail. `progress` is told the fraction done. */
juce::AudioBuffer<float> renderThroughTovrelin (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                                const std::function<void (double)>& progress = {});

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Any file the framework's basic formats read (WAV, AIFF, FLAC, Ogg Vorbis). */
AudioFile readAudioFile (const juce::File& file);

/** Writes a 32-bit float WAV through a temporary file in the same folder, renamed at the
    end, so a failure never leaves a partial or empty file behind. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);
