#pragma once

#include "LiveOctaveEngine.h"
#include "OctaveEngine.h"

#include <algorithm>
#include <array>
#include <tuple>

/** What the rest of the plug-in knows of an octave engine: the "engine" choice, the
    editor, the tail and the tools read these rows, and OctaveStack runs the engine of a
    row. An engine is a class with prepare (sampleRate), reset() and
    process (monoIn, voiceBus, n, OctaveLevels), and a static latency. */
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

/** The engines' names in choice order, for the "engine" parameter. */
inline constexpr auto engineNames = []
{
    std::array<const char*, octaveEngines.size()> names {};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = octaveEngines[i].name;
    return names;
}();

/** The longest an engine is late: what the dry path and host bypass must be able to wait. */
inline constexpr int longestEngineLatency = []
{
    int longest = 0;
    for (const auto& row : octaveEngines)
        longest = std::max (longest, row.latency);
    return longest;
}();
