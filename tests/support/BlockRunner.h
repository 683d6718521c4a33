#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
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
