#pragma once

#include "dsp/maths/DelayLine.h"
#include "dsp/maths/Glide.h"
#include "dsp/maths/VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

/** Pitch vibrato: the lane is read from a short delay line whose delay swings around
    baseDelaySeconds with a free-running sine at rateHz, by up to depthSeconds x amount.
    The depth fades in with a noteGateSeconds gate once a note sounds, so short notes stay
    straight. At amount offBelow or below the stage is bypassed (no delay at all) and,
    once there, everything freezes.

    A new amount is never reached by sliding the delay, which would bend the pitch: the
    output crossfades over Glide::glideSeconds from the tap at the old depth (or the
    undelayed lane) to the tap at the new one (or the lane). Switched on after a rest, the
    line first takes in enough fresh input for its longest delay, the lane passing
    undelayed meanwhile, so no stale sound is read. */
class Vibrato
{
public:
    static constexpr double baseDelaySeconds = 0.006;
    static constexpr double depthSeconds = 0.0035;
    static constexpr double longestDelaySeconds = 0.02; // what the line holds
    static constexpr float rateHz = 5.5f;
    static constexpr float noteGateSeconds = 0.35f;
    static constexpr float noteThreshold = 0.02f; // note envelope above which the gate opens
    static constexpr float offBelow = 0.0001f;

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        delayLine.prepare (1, (int) (longestDelaySeconds * sampleRate) + 4);
        baseDelay = (float) (baseDelaySeconds * sampleRate);
        fade.prepare (sampleRate);
        primeLength = (int) ((baseDelaySeconds + depthSeconds) * sampleRate) + 2; // the longest delay read, rounded up

        reset();
    }

    void reset() noexcept
    {
        delayLine.reset();
        phase = 0.0f;
        noteGate = 0.0f;
        started = false;
        fade.stop();
        current = next = latest = 0.0f;
    }

    void process (float* samples, const float* envelope, int n, float vibrato) noexcept
    {
        latest = juce::jlimit (0.0f, 1.0f, vibrato);

        if (! started)
        {
            current = next = latest; // the first amount is taken as it stands
            started = true;
        }

        if (! fade.isRunning())
            followLatest();

        if (n == 0 || ! (isOn (current) || fade.isRunning()))
            return;

        const auto r = (float) sampleRate;
        const auto smoothing = std::exp (-1.0f / (noteGateSeconds * r));
        const auto increment = juce::MathConstants<float>::twoPi * rateHz / r;
        const auto depthPerAmount = (float) (sampleRate * depthSeconds);

        // The LFO's sines a run at a time, in a loop that vectorises. A run ends where a
        // crossfade to off does, after which everything holds still.
        for (int start = 0, m = 0; start < n && (isOn (current) || fade.isRunning()); start += m)
        {
            m = std::min (lfoRun, n - start);
            if (fade.isRunning() && ! isOn (next))
                m = std::min (m, fade.samplesLeft());

            vectormath::advancePhase (phase, increment, juce::MathConstants<float>::twoPi, lfo.data(), m);
            vectormath::sines (lfo.data(), lfo.data(), m);

            for (int i = start; i < start + m; ++i)
            {
                const auto target = envelope[i] > noteThreshold ? 1.0f : 0.0f;
                noteGate = target + (noteGate - target) * smoothing;
                const auto swing = lfo[(size_t) (i - start)];
                auto delayFor = [&] (float amount) { return std::max (baseDelay + swing * (noteGate * (depthPerAmount * amount)), 1.0f); };

                const auto x = samples[i];
                delayLine.pushSample (0, x);

                if (! fade.isRunning())
                {
                    samples[i] = delayLine.popSample (0, delayFor (current));
                    continue;
                }

                // From the old tap (or the lane) to the new one (or the lane).
                const auto from = isOn (current) ? delayLine.popSample (0, delayFor (current), false) : x;

                if (primeLeft > 0)
                {
                    --primeLeft;
                    delayLine.popSample (0, baseDelay, true); // the read position moves on
                    samples[i] = from;
                    continue;
                }

                const auto to = isOn (next) ? delayLine.popSample (0, delayFor (next), false) : x;
                delayLine.popSample (0, baseDelay, true);
                samples[i] = from + (to - from) * fade.next();

                if (! fade.isRunning())
                {
                    current = next;
                    followLatest();
                }
            }
        }
    }

    /** How far the depth has faded in (0..1). */
    float getNoteGate() const noexcept { return noteGate; }

private:
    static bool isOn (float amount) noexcept { return amount > offBelow; }

    // Heads for the newest amount: with a crossfade, unless the stage is off at both ends.
    void followLatest() noexcept
    {
        if (latest == current)
            return;

        next = latest;

        if (! isOn (current) && ! isOn (next))
        {
            current = next;
            return;
        }

        fade.start();
        primeLeft = isOn (current) || ! isOn (next) ? 0 : primeLength;
    }

    DelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    double sampleRate = 44100.0;
    float baseDelay = 0.0f;
    float phase = 0.0f;
    float noteGate = 0.0f;

    // The amount in use, the one being faded to, and the newest one asked for.
    float current = 0.0f, next = 0.0f, latest = 0.0f;
    bool started = false;
    Crossfade fade;
    int primeLength = 0, primeLeft = 0;

    static constexpr int lfoRun = 128;
    std::array<float, lfoRun> lfo {};
};
