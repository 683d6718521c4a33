#pragma once

#include "ToolSupport.h"

#include <functional>
#include <vector>

/** A parameter value a host writes while the input plays. */
struct TimedWrite
{
    juce::String parameterId, plainValue;
    double seconds; // into the input; lands at the start of the block that contains it
};

/** How to run a file through Tovrelin offline. */
struct RenderSettings
{
    std::vector<int> blockSizes { 512 };       // cycled through, as a host's varying blocks
    std::optional<int> voicing;                // applied as the editor's selector does
    std::vector<std::pair<juce::String, juce::String>> parameterValues; // plain values, after the voicing
    std::vector<TimedWrite> automation;        // in any order
    bool raw = false;                          // exactly what the callback produced, latency included
    std::optional<double> tailSeconds;         // kept after the input ends (not with raw); by default
                                               // the tail the plug-in reports, the longest the render reaches
    int outputChannels = 2;
};

struct Rendered
{
    juce::AudioBuffer<float> audio;
    float outGainDb = 0.0f; // the "outGain" in effect when the render ended
};

/** Runs `input` (one or two channels) through a fresh TovrelinProcessor exactly as a host
    would: bus layout from the channel count, prepare at the rate, blocks of the given
    sizes. Unless raw, the result is aligned with the input (the reported latency removed)
    and carries the tail. `progress` is told the fraction done. */
Rendered renderThroughTovrelin (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                const std::function<void (double)>& progress = {});

/** A render that peaks above 0 dBFS: a float WAV keeps such peaks, a fixed-point
    conversion would clip them. */
struct Clipping
{
    float peakDb;
    float fittingOutGainDb; // an "outGain" that would bring the peak below 0 dBFS

    /** One line for the user, suggesting that output gain. */
    juce::String note() const;
};

std::optional<Clipping> findClipping (const Rendered& rendered);

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String warning; // what the user should know about a damaged file that still renders
};

/** A WAV, AIFF, FLAC or Ogg Vorbis file, recognised by its content. Everything its header
    says is checked before use; a mono or stereo file renders, anything else is a Failure.
    A WAV or AIFF file that ends before the audio its header announces gives what it holds,
    with a warning. */
AudioFile readAudioFile (const juce::File& file);

/** Writes a 32-bit float WAV through a temporary file in the same folder, renamed at the
    end, so a failure never leaves a partial or empty file behind. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);
