#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

TovrelinProcessor::TovrelinProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createLayout()),
      parameterValues (apvts)
{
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
void TovrelinProcessor::setCurrentProgram (int) {}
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

void TovrelinProcessor::updateVoicing (int voicingIndex)
{
    voicingHandOver.publish ([&] { return voicing::design (voicingIndex, formantFilter.getSampleRate()); });
}

void TovrelinProcessor::installVoicing (const VoicingDesign& design) noexcept
{
    formantFilter.install (design);
    breathNoise.installColour (design.colour);
}

void TovrelinProcessor::installPendingVoicing() noexcept
{
    if (const auto* design = voicingHandOver.takeLatest())
        installVoicing (*design);
}

// The filters follow "preset" whoever moves it (a host's automation or generic editor, a
// preset the host recalls), so that what is shown and saved is what plays. Only the
// filters: a voicing's knob positions come from the editor's selector alone.
void TovrelinProcessor::followVoicingParameter() noexcept
{
    const auto index = juce::jlimit (0, voicing::numVoicings - 1, juce::roundToInt (parameterValues.get<parameterIds::preset>()));

    if (index != followedVoicing)
    {
        followedVoicing = index;
        installVoicing (voicingDesigns[(size_t) index]);
    }
}

TovrelinProcessor::Engine TovrelinProcessor::chosenEngine() const noexcept
{
    return parameterValues.get<parameterIds::engine>() >= 0.5f ? Engine::live : Engine::studio;
}

void TovrelinProcessor::LatencyReporter::timerCallback()
{
    const auto latency = latencyOf (processor.chosenEngine());

    if (processor.prepared && latency != processor.getLatencySamples())
        processor.setLatencySamples (latency);
}

int TovrelinProcessor::currentVoicingIndex() const
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterIds::preset)))
        return choice->getIndex();

    return 0;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovrelinProcessor();
}
