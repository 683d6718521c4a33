#include "OctaveStack.h"

#include <algorithm>

void OctaveStack::prepare (double newSampleRate, int engine)
{
    sampleRate = newSampleRate;
    std::apply ([newSampleRate] (auto&... each) { (each.prepare (newSampleRate), ...); }, engines);
    fade.prepare (sampleRate);
    reset (engine);
}

void OctaveStack::reset (int engine) noexcept
{
    inUse = target = wanted = engine;
    warmUpLeft = 0;
    fade.stop();
    std::apply ([] (auto&... each) { (each.reset(), ...); }, engines);
}

EngineLateness OctaveStack::process (const float* monoIn, float* voiceBus, int n, const OctaveLevels& levels, int chosenEngine,
                                     float* spare, float* share) noexcept
{
    wanted = chosenEngine;

    if (target == inUse && wanted != inUse)
        startSwitch (wanted);

    if (target == inUse)
    {
        withEngine (inUse, [&] (auto& engine) { engine.process (monoIn, voiceBus, n, levels); });
        const auto latency = octaveEngines[(size_t) inUse].latency;
        return { latency, latency, nullptr };
    }

    // Both engines of the switch run; the voices take the upper one's share of each sample.
    const auto lower = std::min (inUse, target), upper = std::max (inUse, target);
    withEngine (lower, [&] (auto& engine) { engine.process (monoIn, voiceBus, n, levels); });
    withEngine (upper, [&] (auto& engine) { engine.process (monoIn, spare, n, levels); });

    for (int i = 0; i < n; ++i)
    {
        const auto from = inUse == upper ? 1.0f : 0.0f;
        share[i] = from;

        if (target == inUse)
            continue;

        if (warmUpLeft > 0)
        {
            --warmUpLeft;
            continue;
        }

        share[i] = from + ((1.0f - from) - from) * fade.next();

        if (! fade.isRunning())
        {
            // A switch ends, and the next starts, at the sample where its crossfade ends.
            // Back to the engine just left needs no warm-up: it has been running.
            const auto left = inUse;
            inUse = target;

            if (wanted == left)
            {
                target = left;
                fade.start();
            }
        }
    }

    for (int i = 0; i < n; ++i)
        voiceBus[i] += (spare[i] - voiceBus[i]) * share[i];

    return { octaveEngines[(size_t) lower].latency, octaveEngines[(size_t) upper].latency, share };
}

// The engine taking over has not run: it starts from cleared state and warms up.
void OctaveStack::startSwitch (int engine) noexcept
{
    withEngine (engine, [] (auto& taking) { taking.reset(); });
    warmUpLeft = octaveEngines[(size_t) engine].warmUp (sampleRate);
    target = engine;
    fade.start();
}
