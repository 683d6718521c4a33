#pragma once

#include "BlockRunner.h"
#include "Signals.h"
#include "dsp/chain/SignalChain.h"

#include <functional>
#include <vector>

/** Runs a SignalChain on its own, as the processor runs it but with no processor: the
    settings are plain values, set before a run or changed between blocks. */
class ChainHarness
{
public:
    /** inputs: 0, 1 or 2; outputs: 1 or 2. */
    explicit ChainHarness (int inputChannels = 2, int outputChannels = 2) : inputs (inputChannels), outputs (outputChannels) {}

    void prepare (double sampleRate, int maximumBlockSize) { chain.prepare (sampleRate, maximumBlockSize, settings.engine); }

    /** Feeds `input` in blocks cycling through `blockSizes` (each at most the chain's
        capacity), running each with `settings` as they are then. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes = { 512 },
                                  const std::function<void (int blockIndex)>& beforeBlock = {})
    {
        return runInBlocks (input, inputs, outputs, blockSizes, [&] (juce::AudioBuffer<float>& block, int index, int)
        {
            if (beforeBlock)
                beforeBlock (index);
            chain.process (block, block.getNumSamples(), inputs, outputs, settings);
        });
    }

    /** The same while the host bypasses the plug-in. */
    juce::AudioBuffer<float> runBypassed (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes = { 512 })
    {
        return runInBlocks (input, inputs, outputs, blockSizes, [&] (juce::AudioBuffer<float>& block, int, int)
                            { chain.processBypassed (block, block.getNumSamples(), inputs, outputs, settings); });
    }

    SignalChain chain;
    ChainSettings settings;

private:
    int inputs, outputs;
};

/** The chain's settings with every stage active, as setEveryStageActive (HostHarness.h)
    leaves a processor. */
ChainSettings everyStageActive();
