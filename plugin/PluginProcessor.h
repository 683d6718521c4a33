#pragma once

#include "dsp/SignalChain.h"
#include "plugin/Parameters.h"
#include "plugin/VoicingHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The Tovrelin audio processor: what a host sees of the plug-in. It adapts the host to
    the signal chain (dsp/SignalChain): it takes the host's buses and blocks, cut into
    pieces the chain was prepared for, reads the parameters once per piece into the
    chain's settings, routes host bypass, saves and restores the parameters, hands
    voicings to the chain, and reports the chosen engine's latency and the tail. */
class TovrelinProcessor final : public juce::AudioProcessor
{
public:
    TovrelinProcessor();
    ~TovrelinProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::StringArray getPresetNames();

    /** Designs the formant bank, low cut and breath colour of a voicing (0..11; any other
        index gives the plain 40 Hz low cut) for the current rate and hands them to the
        audio thread, which installs them whole at its next block boundary. Safe to call
        from any thread but the audio thread, also while blocks run. Besides this, the
        block callback installs a voicing's filters itself whenever "preset" changes. */
    void updateVoicing (int voicing);

    juce::AudioProcessorValueTreeState apvts;

    /** Each parameter's atomic plain value, found by its ID once, when the processor is
        built (a missing ID fails there, not on the audio thread); blocks read these. */
    class ParameterValues
    {
    public:
        explicit ParameterValues (const juce::AudioProcessorValueTreeState& state);

        /** The plain value of parameter `id` now; its row is found when compiled. */
        template <const char* const& id>
        float get() const noexcept
        {
            constexpr auto index = parameterIndex (id);
            return values[index]->load (std::memory_order_relaxed);
        }

    private:
        std::array<const std::atomic<float>*, parameterTable.size()> values {};
    };

    const ParameterValues parameterValues;

    /** The chain's settings as the parameters give them now. */
    ChainSettings chainSettings() const noexcept;

    /** The engine the "engine" parameter chooses: a row of octaveEngines. */
    int chosenEngine() const noexcept;

    /** The chain, read-only: what it runs (voicing filters, the engine in use). */
    const SignalChain& getChain() const noexcept { return chain; }

private:
    void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void followVoicingParameter() noexcept;
    void installPendingVoicing() noexcept;
    int currentVoicingIndex() const;

    SignalChain chain;
    double currentSampleRate = 44100.0;
    std::atomic<bool> prepared { false };

    // The voicing hand-over between threads: every voicing's filters at the prepared rate,
    // and the "preset" index the filters last followed.
    VoicingHandOver voicingHandOver;
    std::array<VoicingDesign, voicing::numVoicings> voicingDesigns {};
    int followedVoicing = 0;

    // Reports the chosen engine's latency to the host from the message thread (JUCE's
    // report takes a lock and calls listeners, so never from the audio thread).
    class LatencyReporter final : private juce::Timer
    {
    public:
        explicit LatencyReporter (TovrelinProcessor& p) : processor (p) { startTimerHz (20); }
        ~LatencyReporter() override { stopTimer(); }

    private:
        void timerCallback() override;
        TovrelinProcessor& processor;
    };

    LatencyReporter latencyReporter { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrelinProcessor)
};
