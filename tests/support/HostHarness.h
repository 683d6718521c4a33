#pragma once

#include "BlockRunner.h"
#include "Signals.h"
#include "plugin/PluginProcessor.h"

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

/** The voicing (-1 for the neutral row) whose complete set of formant, low-cut and
    breath coefficients a processor's chain runs, designed for its current rate; -2 if the
    sets it runs belong to no single voicing. */
int installedVoicing (const TovrelinProcessor& processor);

/** Writes a plain value the way a host does: normalised through the parameter's range. */
void setParameter (TovrelinProcessor& processor, const char* parameterId, float plainValue);

/** A fresh processor's saved state with "preset" at a voicing. */
juce::MemoryBlock stateWithVoicing (int voicing);

/** Runs this thread's pending messages and timer callbacks (it is the message thread; the
    tests are built without modal loops), waiting for none. */
void dispatchPendingMessages();

/** Runs this thread's messages and timers until `done` holds, and says whether it does:
    false only when `limitSeconds` pass first, a bound that only a hang reaches. */
bool runMessageLoopUntil (const std::function<bool()>& done, double limitSeconds = 30.0);

/** Sets every parameter the chain reads away from its default, with every stage active. */
void setEveryStageActive (TovrelinProcessor& processor);
void setEveryStageActive (HostHarness& host);
