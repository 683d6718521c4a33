#include "Voicings.h"

#include "PluginProcessor.h"

std::array<std::pair<const char*, float>, 16> knobSettings (const VoicingKnobs& k)
{
    using namespace parameterIds;
    return { { { direct, k.direct },     { sub2, k.sub2 },       { sub, k.sub },         { up, k.up },
               { up2, k.up2 },           { drive, k.drive },     { tone, k.tone },       { body, k.body },
               { dynamics, k.dynamics }, { attack, k.attack },   { vibrato, k.vibrato }, { breath, k.breath },
               { ensemble, k.ensemble }, { reverb, k.reverb },   { mix, k.mix },         { outGain, k.outGain } } };
}

// Each write is a whole gesture, as a knob drag is, so that a host recording automation
// in touch or latch mode records the choice. The filters follow "preset" at the next block.
void applyVoicing (TovrelinProcessor& target, int index)
{
    if (! juce::isPositiveAndBelow (index, (int) voicings.size()))
        return;

    auto write = [&target] (const char* parameterId, float plainValue)
    {
        if (auto* parameter = target.apvts.getParameter (parameterId))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
            parameter->endChangeGesture();
        }
    };

    write (parameterIds::preset, (float) index);

    for (const auto& [parameterId, value] : knobSettings (voicings[(size_t) index].knobs))
        write (parameterId, value);
}
