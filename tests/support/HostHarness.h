#pragma once

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** Feeds `input` (one channel per input; a single channel is copied to every input) to
    process (block, blockIndex, startSample) in blocks whose sizes cycle through
    `blockSizes`, and collects `outputs` channels of what each block leaves. Channels a
    block has beyond the inputs are filled with garbage first, as hosts may leave them. */
template <typename Process>
juce::AudioBuffer<float> runInBlocks (const juce::AudioBuffer<float>& input, int inputs, int outputs, const std::vector<int>& blockSizes,
                                      Process&& process)
{
    const auto length = input.getNumSamples();
    const auto channels = juce::jmax (inputs, outputs);
    const auto largest = *std::max_element (blockSizes.begin(), blockSizes.end());

    juce::AudioBuffer<float> block (channels, juce::jmax (1, largest));
    juce::AudioBuffer<float> output (outputs, length);

    for (int start = 0, index = 0; start < length; ++index)
    {
        const auto n = juce::jmin (blockSizes[(size_t) index % blockSizes.size()], length - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, n);

        for (int ch = 0; ch < channels; ++ch)
        {
            if (ch < inputs)
                view.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);
            else
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, 12345.0f);
        }

        process (view, index, start);

        for (int ch = 0; ch < outputs; ++ch)
            output.copyFrom (ch, start, view, ch, 0, n);

        start += n;
    }

    return output;
}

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

/** The same as one lane of samples, for a stage on its own. */
std::vector<float> noiseLane (int length, std::uint32_t seed, float amplitude = 0.5f);
std::vector<float> constantLane (int length, float value);
} // namespace signals

/** The voicing (-1 for the fallback row) whose complete set of formant, low-cut and
    breath coefficients a processor's chain runs, designed for its current rate; -2 if the
    sets it runs belong to no single voicing. */
int installedVoicing (const TovrelinProcessor& processor);

/** Writes a plain value the way a host does: normalised through the parameter's range. */
void setParameter (TovrelinProcessor& processor, const char* parameterId, float plainValue);

/** A fresh processor's saved state with "preset" at a voicing. */
juce::MemoryBlock stateWithVoicing (int voicing);

/** Lets this thread, the message thread, run its messages and timers for a while (the
    tests are built without modal loops). */
void runMessageLoopFor (int milliseconds);

/** Sets every parameter the chain reads away from its default, with every stage active. */
void setEveryStageActive (TovrelinProcessor& processor);
void setEveryStageActive (HostHarness& host);

/** The chain's settings with every stage active, as setEveryStageActive leaves a processor. */
ChainSettings everyStageActive();
