#pragma once

#include "EngineLateness.h"
#include "OctaveEngines.h"
#include "dsp/maths/Glide.h"

#include <utility>

/** The octave voices of the engine the "engine" choice names, and the switch between
    engines. Only the engine in use runs. When the choice names another, that one is
    cleared and runs beside it for its warm-up (OctaveEngineRow), then the voices
    crossfade to it over Glide::glideSeconds; a choice that goes back to the engine just
    left while a crossfade runs fades straight back when it ends, since both are running.
    Everything is sample-exact, so the output does not depend on how the stream is split
    into blocks. */
class OctaveStack
{
public:
    /** Prepares every engine for the rate and resets, with `engine` (a row of
        octaveEngines) in use. May allocate. */
    void prepare (double sampleRate, int engine);

    /** Clears every engine, with `engine` in use and no switch under way. */
    void reset (int engine) noexcept;

    /** voiceBus := the voices of n samples of monoIn. `spare` and `share` are lanes of n
        samples the switch may use: the other engine's voices and its share of each sample.
        Returns how late this block's voices are. */
    EngineLateness process (const float* monoIn, float* voiceBus, int n, const OctaveLevels& levels, int chosenEngine, float* spare,
                            float* share) noexcept;

private:
    template <typename Function>
    void withEngine (int index, Function&& function) noexcept
    {
        withEngine (index, function, std::make_index_sequence<octaveEngines.size()>());
    }

    template <typename Function, size_t... i>
    void withEngine (int index, Function& function, std::index_sequence<i...>) noexcept
    {
        static_cast<void> (((index == (int) i ? (function (std::get<i> (engines)), true) : false) || ...));
    }

    void startSwitch (int engine) noexcept;

    OctaveEngineTypes engines;
    double sampleRate = 44100.0;

    // The engine in use and, while a switch runs, the one it goes to; the choice last seen.
    int inUse = 0, target = 0, wanted = 0;
    int warmUpLeft = 0;
    Crossfade fade;
};
