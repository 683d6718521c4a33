#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

#include <cmath>

TovrelinProcessor::TovrelinProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createLayout()),
      parameterValues (apvts)
{
    // The Standalone app is what a player plays through: it starts with the engine that is
    // least late. JUCE's holder then restores whatever the player left, from the second
    // start on; as a plug-in, hosts and saved projects rely on the parameter's default.
    if (wrapperType == wrapperType_Standalone)
        if (auto* engine = apvts.getParameter (parameterIds::engine))
            engine->setValueNotifyingHost (engine->convertTo0to1 ((float) leastLateEngine));
}

TovrelinProcessor::~TovrelinProcessor() = default;

const juce::String TovrelinProcessor::getName() const { return "Tovrelin"; }

void TovrelinProcessor::releaseResources() {}

bool TovrelinProcessor::acceptsMidi() const { return false; }
bool TovrelinProcessor::producesMidi() const { return false; }
bool TovrelinProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TovrelinProcessor::createEditor() { return new TovrelinEditor (*this); }
bool TovrelinProcessor::hasEditor() const { return true; }

int TovrelinProcessor::getNumPrograms() { return 1; }
int TovrelinProcessor::getCurrentProgram() { return 0; }

// A host preset that names a program (the LV2 presets of the voicings) chooses voicing
// index - 1 as the editor's list does, leaving the engine and the input gain alone. The
// one program, 0, and any index past the voicings do nothing.
void TovrelinProcessor::setCurrentProgram (int index)
{
    if (index >= 1)
        applyVoicing (*this, index - 1);
}

// Hosts list the one program by name; VST3 in particular requires it to have one.
const juce::String TovrelinProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }
void TovrelinProcessor::changeProgramName (int, const juce::String&) {}

// Any mono or stereo output; a mono, stereo or absent input. Input and output need
// not match.
bool TovrelinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo() || input.size() == 0;
}

// A rate at or below 0, or not finite, leaves the chain unprepared: the plug-in is silent
// until a prepare with a rate it can run at (hosts have sent 0 Hz, and every length in
// the chain is worked out from the rate). A block size of 0 or less announces no
// maximum: the chain takes the host's blocks in pieces of its smallest capacity.
void TovrelinProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const std::scoped_lock reporting { latencyReport };
    prepared = false;

    if (std::isfinite (sampleRate) && sampleRate > 0.0)
    {
        currentSampleRate = sampleRate;
        chain.prepare (sampleRate, maximumExpectedSamplesPerBlock, chosenEngine());

        // Every voicing's filters depend only on the rate: designed here, picked by the block.
        for (size_t v = 0; v < voicings.size(); ++v)
            voicingDesigns[v] = voicing::design (voicings[v].filters, sampleRate);

        followedVoicing = currentVoicingIndex();
        updateVoicing (followedVoicing);
        prepared = true;
    }

    reportLatency (octaveEngines[(size_t) chosenEngine()].latency);
}

void TovrelinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInChunks (buffer, false);
}

// Host bypass keeps the reported latency: each input channel comes out delayed exactly
// as long as the engine in use is late, while the chain runs on.
void TovrelinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInChunks (buffer, true);
}

// A host may send a longer block than it announced to prepare. It is processed as
// consecutive chunks that fit what prepare sized, so nothing is resized on the audio
// thread; the chain's output does not depend on how a stream is split.
void TovrelinProcessor::processInChunks (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // A host that runs a block before any prepare gets silence; nothing is touched.
    if (! prepared)
    {
        buffer.clear();
        return;
    }

    const auto total = buffer.getNumSamples();
    const auto inputs = getTotalNumInputChannels(), outputs = getTotalNumOutputChannels();
    auto start = 0;

    do // once even for an empty block, which still moves the glides' targets
    {
        const auto n = juce::jmin (chain.capacity(), total - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        followVoicingParameter();

        if (bypassed)
            chain.processBypassed (chunk, n, inputs, outputs, chainSettings());
        else
            chain.process (chunk, n, inputs, outputs, chainSettings());

        start += n;
    } while (start < total);
}

ChainSettings TovrelinProcessor::chainSettings() const noexcept
{
    using namespace parameterIds;
    const auto& p = parameterValues;
    ChainSettings s;
    s.inGain = juce::Decibels::decibelsToGain (p.get<inGain>());
    s.outGain = juce::Decibels::decibelsToGain (p.get<outGain>());
    s.mix = p.get<mix>();
    s.levels = { p.get<direct>(), p.get<sub2>(), p.get<sub>(), p.get<up>(), p.get<up2>() };
    s.drive = p.get<drive>();
    s.body = p.get<body>();
    s.tone = p.get<tone>();
    s.dynamics = p.get<dynamics>();
    s.attack = p.get<attack>();
    s.vibrato = p.get<vibrato>();
    s.breath = p.get<breath>();
    s.ensemble = p.get<ensemble>();
    s.reverb = p.get<reverb>();
    s.engine = chosenEngine();
    return s;
}

int TovrelinProcessor::chosenEngine() const noexcept
{
    return juce::jlimit (0, (int) octaveEngines.size() - 1, juce::roundToInt (parameterValues.get<parameterIds::engine>()));
}

// Worked out on the caller's thread from the parameters and the prepared rate; the audio
// thread does nothing for it.
double TovrelinProcessor::getTailLengthSeconds() const
{
    return SignalChain::tailSeconds (chainSettings(), currentSampleRate);
}

// Installs a voicing's filters, designed for the prepared rate, in the chain: at prepare,
// and at the block boundary where "preset" moves.
void TovrelinProcessor::updateVoicing (int voicingIndex) noexcept
{
    chain.installVoicing (voicingDesigns[(size_t) voicingIndex]);
}

// The filters follow "preset", whoever moves it (the editor's list, a host's automation or
// generic editor, a restored state, a preset the host recalls), so that what is shown,
// saved and heard is one voicing, the last one written. Only the filters: a voicing's knob
// positions come from the editor's list alone.
void TovrelinProcessor::followVoicingParameter() noexcept
{
    const auto index = currentVoicingIndex();

    if (index != followedVoicing)
    {
        followedVoicing = index;
        updateVoicing (index);
    }
}

// The engine's latency goes to the host from prepare, and from the message thread when
// the "engine" choice changes it; JUCE's report takes a lock and calls listeners, so never
// from the audio thread. The two never report at once.
void TovrelinProcessor::reportLatency (int latency)
{
    reportedLatency = latency;
    setLatencySamples (latency);
}

void TovrelinProcessor::LatencyReporter::timerCallback()
{
    const std::unique_lock reporting { processor.latencyReport, std::try_to_lock };
    const auto latency = octaveEngines[(size_t) processor.chosenEngine()].latency;

    if (reporting.owns_lock() && processor.prepared && latency != processor.reportedLatency)
        processor.reportLatency (latency);
}

int TovrelinProcessor::currentVoicingIndex() const noexcept
{
    return juce::jlimit (0, (int) voicings.size() - 1, juce::roundToInt (parameterValues.get<parameterIds::preset>()));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovrelinProcessor();
}
