#include "HostHarness.h"

#include <cmath>
#include <random>
#include <stdexcept>

HostHarness::HostHarness (int numIn, int numOut)
    : plugin (std::make_unique<TovrelinProcessor>()), inputs (numIn), outputs (numOut)
{
    auto setOf = [] (int channels)
    {
        return channels == 0 ? juce::AudioChannelSet::disabled()
                             : juce::AudioChannelSet::canonicalChannelSet (channels);
    };

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setOf (inputs));
    layout.outputBuses.add (setOf (outputs));
    if (! plugin->setBusesLayout (layout))
        throw std::runtime_error ("bus layout refused");
}

void HostHarness::prepare (double sampleRate, int maximumBlockSize)
{
    plugin->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    plugin->prepareToPlay (sampleRate, maximumBlockSize);
}

void HostHarness::set (const char* parameterId, float plainValue)
{
    setParameter (*plugin, parameterId, plainValue);
}

float HostHarness::get (const char* parameterId) const
{
    return plugin->apvts.getRawParameterValue (parameterId)->load();
}

juce::AudioBuffer<float> HostHarness::run (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                           bool bypassed)
{
    return runWithHook (input, blockSizes, [bypassed] (int, int) { return bypassed; });
}

juce::AudioBuffer<float> HostHarness::runWithHook (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                                   const BlockHook& hook)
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

        if (hook (index, start))
            plugin->processBlockBypassed (view, midi);
        else
            plugin->processBlock (view, midi);

        for (int ch = 0; ch < outputs; ++ch)
            output.copyFrom (ch, start, view, ch, 0, n);

        start += n;
    }

    return output;
}

namespace signals
{
juce::AudioBuffer<float> silence (int length, int channels)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    return b;
}

juce::AudioBuffer<float> impulse (int length, int position, float amplitude)
{
    auto b = silence (length);
    b.setSample (0, position, amplitude);
    return b;
}

juce::AudioBuffer<float> sine (int length, double frequency, double sampleRate, float amplitude, int channels)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

    return b;
}

juce::AudioBuffer<float> noise (int length, std::uint32_t seed, float amplitude, int channels)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, uniform (generator));

    return b;
}
} // namespace signals

void setParameter (TovrelinProcessor& processor, const char* parameterId, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (parameterId);

    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + parameterId);

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void setEveryStageActive (TovrelinProcessor& processor)
{
    using namespace parameterIds;
    const std::pair<const char*, float> settings[] = {
        { inGain, 3.0f },   { direct, 0.8f },  { sub2, 0.5f },    { sub, 0.6f },       { up, 0.5f },
        { up2, 0.4f },      { drive, 0.4f },   { tone, 6000.0f }, { body, 0.8f },      { dynamics, 0.6f },
        { attack, 0.3f },   { vibrato, 0.5f }, { breath, 0.4f },  { ensemble, 0.7f },  { reverb, 0.5f },
        { mix, 0.8f },      { outGain, -3.0f },
    };

    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);
}

void setEveryStageActive (HostHarness& host)
{
    setEveryStageActive (host.processor());
}
