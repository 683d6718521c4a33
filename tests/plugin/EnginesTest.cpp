// The engines of the table side by side, as a host meets them: how late each one's
// voices, the dry path and host bypass come, and switching between them while a chord
// plays.

#include "Clicks.h"
#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

void setNeutral (HostHarness& host)
{
    for (const auto* id : { parameterIds::direct, parameterIds::sub2, parameterIds::sub, parameterIds::up, parameterIds::up2, parameterIds::drive,
                            parameterIds::body, parameterIds::dynamics, parameterIds::attack, parameterIds::vibrato, parameterIds::breath,
                            parameterIds::ensemble, parameterIds::reverb })
        host.set (id, 0.0f);

    host.set (parameterIds::tone, 18000.0f);
}
} // namespace

// The dry signal, the direct voice and host bypass come exactly as late as the engine
// that runs, and the plug-in reports exactly that.
TEST (Engines, DryDirectAndBypassAreAsLateAsTheEngine)
{
    for (size_t engine = 0; engine < octaveEngines.size(); ++engine)
    {
        const auto latency = octaveEngines[engine].latency;
        SCOPED_TRACE (octaveEngines[engine].name);
        const auto impulse = signals::impulse (4096, 1000, 0.5f);

        auto arrival = [&] (const std::function<void (HostHarness&)>& settings, bool bypassed)
        {
            HostHarness host (1, 1);
            setNeutral (host);
            settings (host);
            host.set (parameterIds::engine, (float) engine);
            host.prepare (rate, 512);
            EXPECT_EQ (host.processor().getLatencySamples(), latency);

            // The first sample to carry the impulse (the tone filter spreads it a little).
            const auto out = host.run (impulse, { 256 }, bypassed);
            const auto peak = out.getMagnitude (0, 0, out.getNumSamples());
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (std::abs (out.getSample (0, i)) > 0.1f * peak)
                    return i;
            return -1;
        };

        EXPECT_EQ (arrival ([] (HostHarness& h) { h.set (parameterIds::mix, 0.0f); }, false), 1000 + latency) << "dry";
        EXPECT_EQ (arrival ([] (HostHarness& h) { h.set (parameterIds::direct, 1.0f); }, false), 1000 + latency) << "direct voice";
        EXPECT_EQ (arrival ([] (HostHarness&) {}, true), 1000 + latency) << "bypassed";
    }
}

// A switch while a chord plays: the engine taking over warms up beside the other, then
// the output crossfades; nothing in the 150 ms after the switch (warm-up and crossfade)
// is rougher than twice the settled sound before and after it. From the first engine to
// every other and back.
TEST (Engines, SwitchingWhilePlayingCrossfadesWithoutAClick)
{
    auto engine = [] (size_t row) { return [row] (HostHarness& h) { h.set (parameterIds::engine, (float) row); }; };
    std::vector<clicks::Change> switches;
    for (size_t row = 1; row < octaveEngines.size(); ++row)
    {
        switches.push_back (engine (row));
        switches.push_back (engine (0));
    }

    for (const auto inputs : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << inputs << " in");
        EXPECT_LE (clicks::worstClick ({ inputs, 2, rate }, engine (0), switches, 1.0, 0.15), clicks::clickBound);
    }
}
