#pragma once

#include "dsp/engines/EngineLateness.h"
#include "dsp/maths/DelayLine.h"

/** Signals that must stay as late as the octave voices, the dry path and host bypass: a
    delay line per channel, read at the latency of the engine in use, or while the engines
    hand over, at both engines' latencies crossfaded as the voices are. */
class AlignedDelay
{
public:
    /** Room for numChannels channels as late as the latest engine, longestLatency samples. */
    void prepare (int numChannels, int longestLatency) { line.prepare (numChannels, longestLatency); }

    void reset() noexcept { line.reset(); }

    /** Pushes n samples of a channel and writes them out as late as `lateness` says
        (in place is fine). */
    void process (int channel, const float* input, float* output, int n, const EngineLateness& lateness) noexcept
    {
        if (lateness.share == nullptr)
        {
            line.setDelay ((float) lateness.latency);

            for (int i = 0; i < n; ++i)
            {
                line.pushSample (channel, input[i]);
                output[i] = line.popSample (channel);
            }

            return;
        }

        for (int i = 0; i < n; ++i)
        {
            line.pushSample (channel, input[i]);
            const auto lower = line.popSample (channel, (float) lateness.latency, false);
            const auto upper = line.popSample (channel, (float) lateness.otherLatency);
            output[i] = lower + (upper - lower) * lateness.share[i];
        }
    }

    /** Pushes n samples of a channel that nobody reads now, so the line stays in step. */
    void advance (int channel, const float* input, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            line.pushSample (channel, input[i]);
            line.popSample (channel);
        }
    }

private:
    DelayLine<juce::dsp::DelayLineInterpolationTypes::None> line;
};
