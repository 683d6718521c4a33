#pragma once

#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** Runs a TovrelinProcessor offline the way a host does: choose a bus layout, prepare,
    then feed a signal in any sequence of block sizes and collect what comes out. */
class HostHarness
{
public:
    /** inputs: 0 (input bus disabled), 1 (mono) or 2 (stereo); outputs: 1 or 2. */
    explicit HostHarness (int inputs = 2, int outputs = 2);

    TovrelinProcessor& processor() noexcept { return *plugin; }

    /** Prepares at a rate for a maximum block size (the host's prepareToPlay). */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Writes a plain value the way a host does: normalised through the parameter's
        range, so it is snapped to the step. */
    void set (const char* parameterId, float plainValue);
    float get (const char* parameterId) const;

    /** Feeds `input` (one channel per bus input channel; a single channel is copied to
        every input) in blocks whose sizes cycle through `blockSizes`. Channels the buffer
        has beyond the inputs are filled with garbage first, as hosts may leave them.
        Returns one channel per output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes = { 512 },
                                  bool bypassed = false);

    /** The same with a hook called before every block; it returns whether that block is
        bypassed, and may change parameters or the voicing. */
    using BlockHook = std::function<bool (int blockIndex, int startSample)>;
    juce::AudioBuffer<float> runWithHook (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                          const BlockHook& hook);

private:
    std::unique_ptr<TovrelinProcessor> plugin;
    int inputs, outputs;
    juce::MidiBuffer midi;
};

namespace signals
{
juce::AudioBuffer<float> silence (int length, int channels = 1);
juce::AudioBuffer<float> impulse (int length, int position, float amplitude = 1.0f);
juce::AudioBuffer<float> sine (int length, double frequency, double sampleRate, float amplitude, int channels = 1);
juce::AudioBuffer<float> noise (int length, std::uint32_t seed, float amplitude = 0.5f, int channels = 1);
} // namespace signals

/** Writes a plain value the way a host does: normalised through the parameter's range. */
void setParameter (TovrelinProcessor& processor, const char* parameterId, float plainValue);

/** Sets every parameter the chain reads away from its default, with every stage active. */
void setEveryStageActive (TovrelinProcessor& processor);
void setEveryStageActive (HostHarness& host);
