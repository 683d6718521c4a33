#pragma once

#include "dsp/BreathNoise.h"
#include "dsp/Ensemble.h"
#include "dsp/FormantFilter.h"
#include "dsp/OctaveEngine.h"
#include "dsp/Reverb.h"
#include "dsp/SwellEnvelope.h"
#include "dsp/ToneShaping.h"
#include "dsp/Vibrato.h"
#include "plugin/Parameters.h"
#include "plugin/VoicingHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

/** The Tovrelin audio processor: sums the input to mono, conditions it, layers it with
    four octave voices, shapes, moves and spreads the result to stereo, and mixes it
    against the latency-aligned dry signal. Latency: 1536 samples at every rate. */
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

    /** The processing latency, the same at every sample rate: the octave stack's. */
    static constexpr int latencySamples = OctaveEngine::latency;
    static_assert (latencySamples == PhaseVocoder::fftSize - PhaseVocoder::hopSize);

private:
    friend struct ProcessorProbe; // tests look at the stages' state through this

    // The six channels of `scratch`.
    enum Lane
    {
        monoIn,
        voiceBus,
        wetLeft,
        wetRight,
        dryAligned,
        noteEnvelope,
        numLanes
    };

    template <typename ProcessChunk>
    void inChunks (juce::AudioBuffer<float>& buffer, ProcessChunk&& processChunk) noexcept;
    void resetChain() noexcept;
    void recoverFromNonFiniteOutput (int n) noexcept;
    void runChain (const juce::AudioBuffer<float>& buffer, int n) noexcept;
    void sumToMono (const juce::AudioBuffer<float>& buffer, int n) noexcept;
    void conditionInput (int n) noexcept;
    void followNoteEnvelope (int n) noexcept;
    void runReverb (int n, float amount) noexcept;
    void delayDry (int n) noexcept;
    void writeOutput (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void delayForBypass (juce::AudioBuffer<float>& buffer, int n, bool writeBack) noexcept;
    void followVoicingParameter() noexcept;
    void installVoicing (const VoicingDesign& design) noexcept;
    void installPendingVoicing() noexcept;
    int currentVoicingIndex() const;

    OctaveEngine octaveEngine;
    Drive drive;
    FormantFilter formantFilter;
    SwellEnvelope swell;
    Ensemble ensemble;
    Vibrato vibrato;
    BreathNoise breathNoise;
    Reverb reverb;
    SwitchFade reverbOnOff;
    ToneFilter toneFilter;
    float inputEnvelope = 0.0f;
    DelayLine<juce::dsp::DelayLineInterpolationTypes::None> dryDelay;
    juce::AudioBuffer<float> scratch;
    juce::SmoothedValue<float> inGainSmoothed;
    juce::SmoothedValue<float> outGainSmoothed;
    juce::SmoothedValue<float> mixSmoothed;
    float dcBlockX = 0.0f;
    float dcBlockY = 0.0f;
    float gateLevel = 0.0f;
    double currentSampleRate = 44100.0;

    // Beyond the chain itself: the voicing hand-over between threads, the host-bypass
    // path that keeps the reported latency, and whether a prepare has happened yet.
    VoicingHandOver voicingHandOver;
    std::array<VoicingDesign, voicing::numVoicings> voicingDesigns {}; // every voicing at the prepared rate
    int followedVoicing = 0;                                           // the "preset" index the filters last followed
    DelayLine<juce::dsp::DelayLineInterpolationTypes::None> bypassDelay;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrelinProcessor)
};
