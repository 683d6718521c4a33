#pragma once

#include "dsp/live/LiveOctaveEngine.h"
#include "dsp/studio/OctaveEngine.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

/** What the rest of the plug-in knows of an octave engine: the "engine" choice, the
    editor, the tail and the tools read these rows, and OctaveStack runs the engine of a
    row. An engine is a class with the face checked below (engineface). */
struct OctaveEngineRow
{
    const char* name;        // the "engine" choice and the editor's switch
    const char* description; // the editor's latency line
    int latency;             // samples late at every rate; the dry path and host bypass wait as long

    // Switched to, it first runs this long beside the engine in use, from cleared state,
    // before the output crossfades to it.
    int warmUpSamples;
    double warmUpSeconds;

    // How long its voices ring on after the input stops, for the tail hosts are told.
    int ringSamples;
    double ringSeconds;

    int warmUp (double sampleRate) const noexcept { return warmUpSamples + (int) (warmUpSeconds * sampleRate); }
    double ring (double sampleRate) const noexcept { return ringSamples / sampleRate + ringSeconds; }
};

/** The engines, in the order of the "engine" choice; a third engine is its class here and
    its row below, at the same place. */
using OctaveEngineTypes = std::tuple<OctaveEngine, LiveOctaveEngine>;

inline constexpr std::array<OctaveEngineRow, 2> octaveEngines { {
    // The frame-based reference: it takes over once its frames overlap fully, and rings
    // on for its last two frames.
    { "Studio", "Polyphonic spectral engine", OctaveEngine::latency,
      PhaseVocoder::fftSize + OctaveEngine::latency, 0.0, 2 * PhaseVocoder::fftSize, 0.0 },
    // Built for playing through: it takes over once its bands have built up as at a
    // note's onset; its narrow low bands ring longest.
    { "Live", "Live engine, for playing through", LiveOctaveEngine::latency,
      0, 0.04, 0, LiveOctaveEngine::ringSeconds },
} };

static_assert (std::tuple_size_v<OctaveEngineTypes> == octaveEngines.size());

/** The face every engine shows OctaveStack: prepare (sampleRate); reset() and
    process (monoIn, voiceBus, n, OctaveLevels), both noexcept, for the audio thread; and
    a static int latency. A class in OctaveEngineTypes that lacks part of it does not build. */
namespace engineface
{
template <typename Engine, typename = void>
struct prepares : std::false_type {};
template <typename Engine>
struct prepares<Engine, std::void_t<decltype (std::declval<Engine&>().prepare (44100.0))>> : std::true_type {};

template <typename Engine, typename = void>
struct resets : std::false_type {};
template <typename Engine>
struct resets<Engine, std::enable_if_t<noexcept (std::declval<Engine&>().reset())>> : std::true_type {};

template <typename Engine, typename = void>
struct processes : std::false_type {};
template <typename Engine>
struct processes<Engine, std::enable_if_t<noexcept (std::declval<Engine&>().process (std::declval<const float*>(), std::declval<float*>(), 0,
                                                                                     std::declval<const OctaveLevels&>()))>>
    : std::true_type {};

template <typename Engine, typename = void>
struct hasLatency : std::false_type {};
template <typename Engine>
struct hasLatency<Engine, std::enable_if_t<std::is_same_v<std::remove_cv_t<decltype (Engine::latency)>, int>>> : std::true_type {};

template <typename Engine>
constexpr bool check()
{
    static_assert (prepares<Engine>::value, "an octave engine has prepare (double sampleRate)");
    static_assert (resets<Engine>::value, "an octave engine has reset() noexcept");
    static_assert (processes<Engine>::value, "an octave engine has process (const float*, float*, int, const OctaveLevels&) noexcept");
    static_assert (hasLatency<Engine>::value, "an octave engine has a static int latency");
    return true;
}

template <typename... Engines>
constexpr bool checkAll (std::tuple<Engines...>*)
{
    return (check<Engines>() && ...);
}
} // namespace engineface

static_assert (engineface::checkAll (static_cast<OctaveEngineTypes*> (nullptr)));

/** The engines' names in choice order, for the "engine" parameter. */
inline constexpr auto engineNames = []
{
    std::array<const char*, octaveEngines.size()> names {};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = octaveEngines[i].name;
    return names;
}();

/** The engine that is least late (the first of them): the one the Standalone app, which a
    player plays through, starts with. */
inline constexpr int leastLateEngine = []
{
    int least = 0;
    for (int row = 1; row < (int) octaveEngines.size(); ++row)
        least = octaveEngines[(size_t) row].latency < octaveEngines[(size_t) least].latency ? row : least;
    return least;
}();

/** The longest an engine is late: what the dry path and host bypass must be able to wait. */
inline constexpr int longestEngineLatency = []
{
    int longest = 0;
    for (const auto& row : octaveEngines)
        longest = std::max (longest, row.latency);
    return longest;
}();
