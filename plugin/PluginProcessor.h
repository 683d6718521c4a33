#pragma once

#include "dsp/chain/SignalChain.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

/** The Tovrelin audio processor: what a host sees of the plug-in. It adapts the host to
    the signal chain (dsp/chain/SignalChain): it takes the host's buses and blocks, cut into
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

    /** The rate the chain runs at, or 0 while it is not prepared; for any thread. */
    double getPreparedSampleRate() const noexcept { return prepared ? currentSampleRate.load() : 0.0; }

private:
    void processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void updateVoicing (int voicing) noexcept;
    void followVoicingParameter() noexcept;
    int currentVoicingIndex() const noexcept;
    void reportLatency (int latency);

    SignalChain chain;
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<bool> prepared { false };

    // The voicing's filters follow "preset": every voicing designed at the prepared rate,
    // and the index the filters last followed (the audio thread's).
    std::array<VoicingDesign, voicings.size()> voicingDesigns {};
    int followedVoicing = 0;

    // The latency last reported to the host, and what keeps prepare and the timer from
    // reporting at once.
    std::atomic<int> reportedLatency { 0 };
    std::mutex latencyReport;

    // Reports a change of the chosen engine's latency to the host from the message thread.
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
