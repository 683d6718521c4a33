#pragma once

#include "Voicings.h"
#include "dsp/engines/OctaveEngines.h"

#include <array>
#include <cstddef>
#include <string_view>

/** The parameter IDs: the lasting keys of automation data and of saved states, so they
    never change. Spelled here and nowhere else in the product. */
namespace parameterIds
{
inline constexpr const char* inGain = "inGain";
inline constexpr const char* preset = "preset";
inline constexpr const char* direct = "direct";
inline constexpr const char* sub2 = "sub2";
inline constexpr const char* sub = "sub";
inline constexpr const char* up = "up";
inline constexpr const char* up2 = "up2";
inline constexpr const char* drive = "drive";
inline constexpr const char* tone = "tone";
inline constexpr const char* body = "body";
inline constexpr const char* dynamics = "dynamics";
inline constexpr const char* attack = "attack";
inline constexpr const char* vibrato = "vibrato";
inline constexpr const char* breath = "breath";
inline constexpr const char* ensemble = "ensemble";
inline constexpr const char* reverb = "reverb";
inline constexpr const char* mix = "mix";
inline constexpr const char* outGain = "outGain";
inline constexpr const char* engine = "engine";
} // namespace parameterIds

/** One parameter as hosts see it. Values are plain (decibels, hertz, seconds, amounts);
    a choice's value is its index, from 0 to the number of choices less one. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    float minimum, maximum, step, skew;
    float defaultValue;
    const char* const* choices = nullptr; // a choice parameter's names; nullptr for a float
    int versionHint = 1;                  // the plug-in version that introduced it
    bool automatable = true;

    constexpr bool isChoice() const noexcept { return choices != nullptr; }
    constexpr int numChoices() const noexcept { return isChoice() ? (int) maximum + 1 : 0; }
};

namespace parameterRows
{
/** An amount from 0 to 1 in thousandths. */
constexpr ParameterSpec makeUnitParameter (const char* id, const char* name, float defaultValue)
{
    return { id, name, 0.0f, 1.0f, 0.001f, 1.0f, defaultValue };
}

/** A gain from -24 to +24 dB in tenths. */
constexpr ParameterSpec decibels (const char* id, const char* name, float defaultValue)
{
    return { id, name, -24.0f, 24.0f, 0.1f, 1.0f, defaultValue };
}

template <size_t numNames>
constexpr ParameterSpec choice (const char* id, const char* name, const std::array<const char*, numNames>& names, int defaultIndex,
                                int versionHint = 1, bool automatable = true)
{
    return { id, name, 0.0f, (float) (numNames - 1), 1.0f, 1.0f, (float) defaultIndex, names.data(), versionHint, automatable };
}
} // namespace parameterRows

/** Every parameter, in the order hosts list them: the layout, the processor's value
    lookup, the renderer's list and the README's table all follow these rows. Adding a
    parameter is adding a row (and its ID above). The knob parameters start at the default
    voicing's knob row. */
inline constexpr std::array<ParameterSpec, 19> parameterTable = []
{
    using namespace parameterRows;
    constexpr const auto& k = defaultVoicing.knobs;
    return std::array<ParameterSpec, 19> { {
        decibels (parameterIds::inGain, "Input Gain", 0.0f),
        choice (parameterIds::preset, "Instrument", voicingNames, 0),
        makeUnitParameter (parameterIds::direct, "Direct", k.direct),
        makeUnitParameter (parameterIds::sub2, "Sub -2 Oct", k.sub2),
        makeUnitParameter (parameterIds::sub, "Sub -1 Oct", k.sub),
        makeUnitParameter (parameterIds::up, "Up +1 Oct", k.up),
        makeUnitParameter (parameterIds::up2, "Up +2 Oct", k.up2),
        makeUnitParameter (parameterIds::drive, "Drive", k.drive),
        { parameterIds::tone, "Tone", 500.0f, 18000.0f, 1.0f, 0.3f, k.tone },
        makeUnitParameter (parameterIds::body, "Body", k.body),
        makeUnitParameter (parameterIds::dynamics, "Dynamics", k.dynamics),
        { parameterIds::attack, "Attack / Swell", 0.0f, 2.0f, 0.001f, 0.4f, k.attack },
        makeUnitParameter (parameterIds::vibrato, "Vibrato", k.vibrato),
        makeUnitParameter (parameterIds::breath, "Breath", k.breath),
        makeUnitParameter (parameterIds::ensemble, "Ensemble", k.ensemble),
        makeUnitParameter (parameterIds::reverb, "Reverb", k.reverb),
        makeUnitParameter (parameterIds::mix, "Mix", k.mix),
        decibels (parameterIds::outGain, "Output Gain", k.outGain),
        // New in version 2. Not automatable: a switch changes the latency, which hosts cannot
        // follow while they play.
        choice (parameterIds::engine, "Engine", engineNames, 0, 2, false),
    } };
}();

/** The row of a parameter ID. Evaluated when compiled wherever the ID is a constant, so
    that a misspelt ID does not build. */
constexpr size_t parameterIndex (std::string_view id)
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
        if (id == parameterTable[i].id)
            return i;

    throw "no parameter with this ID";
}
