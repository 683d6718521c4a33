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

namespace
{
const std::atomic<float>& valueOf (const juce::AudioProcessorValueTreeState& state, const char* parameterId)
{
    auto* value = state.getRawParameterValue (parameterId);

    if (value == nullptr)
        throw std::logic_error (std::string ("no parameter ") + parameterId);

    return *value;
}
} // namespace

TovrelinProcessor::ParameterValues::ParameterValues (const juce::AudioProcessorValueTreeState& state)
    : inGain (valueOf (state, parameterIds::inGain)),
      preset (valueOf (state, parameterIds::preset)),
      direct (valueOf (state, parameterIds::direct)),
      sub2 (valueOf (state, parameterIds::sub2)),
      sub (valueOf (state, parameterIds::sub)),
      up (valueOf (state, parameterIds::up)),
      up2 (valueOf (state, parameterIds::up2)),
      drive (valueOf (state, parameterIds::drive)),
      tone (valueOf (state, parameterIds::tone)),
      body (valueOf (state, parameterIds::body)),
      dynamics (valueOf (state, parameterIds::dynamics)),
      attack (valueOf (state, parameterIds::attack)),
      vibrato (valueOf (state, parameterIds::vibrato)),
      breath (valueOf (state, parameterIds::breath)),
      ensemble (valueOf (state, parameterIds::ensemble)),
      reverb (valueOf (state, parameterIds::reverb)),
      mix (valueOf (state, parameterIds::mix)),
      outGain (valueOf (state, parameterIds::outGain))
{
}

TovrelinProcessor::~TovrelinProcessor() = default;

const juce::String TovrelinProcessor::getName() const { return "Tovrelin"; }

void TovrelinProcessor::releaseResources() {}

double TovrelinProcessor::getTailLengthSeconds() const { return 0.1; }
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
    voicingHandOver.publish ([&] { return voicing::design (voicingIndex, formantFilter.getSampleRate(), breathNoise.getSampleRate()); });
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
    const auto index = juce::jlimit (0, voicing::numVoicings - 1, juce::roundToInt (parameterValues.preset.load (std::memory_order_relaxed)));

    if (index != followedVoicing)
    {
        followedVoicing = index;
        installVoicing (voicingDesigns[(size_t) index]);
    }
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
