#pragma once

#include "dsp/BreathNoise.h"
#include "dsp/Ensemble.h"
#include "dsp/FormantFilter.h"
#include "dsp/LiveOctaveEngine.h"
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
    against the latency-aligned dry signal. Its latency is the chosen octave engine's (see
    latencyOf), the same at every rate. */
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

    /** The octave engines, in the order of the "engine" choice: Studio, the frame-based
        reference, and Live, built for playing through. */
    enum class Engine
    {
        studio,
        live
    };

    /** What an engine costs in latency, the same at every sample rate: what the processor
        reports while it runs, and how long the dry signal and host bypass wait. */
    static constexpr int latencyOf (Engine engine) noexcept
    {
        return engine == Engine::live ? LiveOctaveEngine::latency : OctaveEngine::latency;
    }

    /** The engine the "engine" parameter chooses. */
    Engine chosenEngine() const noexcept;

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
        liveVoices, // the Live engine's voice lane while the engines hand over
        liveShare,  // per sample, how much of the output is the Live engine's, while they do
        numLanes
    };

    template <typename ProcessChunk>
    void inChunks (juce::AudioBuffer<float>& buffer, ProcessChunk&& processChunk) noexcept;
    void resetChain() noexcept;
    void recoverFromNonFiniteOutput (int n) noexcept;
    void runChain (const juce::AudioBuffer<float>& buffer, int n) noexcept;
    void runOctaveStack (int n, const OctaveLevels& levels) noexcept;
    void startEngineSwitch() noexcept;
    void followEngineSwitch (int n) noexcept;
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
    LiveOctaveEngine liveEngine;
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
    std::atomic<bool> prepared { false };

    // Switching engines: only the engine in use runs until the "engine" parameter asks for
    // the other; that one is cleared and runs alongside until it has warmed up, then the
    // output crossfades to it. The dry signal and host bypass cross from one latency to
    // the other with it.
    Engine engineInUse = Engine::studio;
    Engine engineWanted = Engine::studio;
    bool switching = false;
    int switchWarmUpLeft = 0, switchFadePosition = 0, switchFadeLength = 1;
    bool liveShareLaneHoldsBlock = false; // this block's liveShare lane is in use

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
