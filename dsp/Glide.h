#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

/** A control that reaches a new value in a straight line over glideSeconds, sample by
    sample, instead of in one step, so that moving it while a note sounds does not click.
    Its first value after prepare or reset is taken at once, as if it had always been
    there: a control that never moves costs nothing per sample and changes nothing. */
class Glide
{
public:
    /** Long enough to hide a step in any control (a click is a step under about 5 ms),
        short enough to follow a hand on a knob. */
    static constexpr double glideSeconds = 0.02;

    /** Values are worked out this many samples at a time while a glide is under way. */
    static constexpr int runLength = 64;

    /** A control's value for every sample of a run: one value when it rests... */
    struct Constant
    {
        float value;
        float operator[] (int) const noexcept { return value; }
    };

    /** ...or one per sample while it glides. */
    struct PerSample
    {
        const float* values;
        float operator[] (int i) const noexcept { return values[i]; }
    };

    void prepare (double sampleRate)
    {
        value.reset (sampleRate, glideSeconds);
        reset();
    }

    void reset() noexcept { started = false; }

    /** Where the control heads from now on: taken at once if it is the first value since
        prepare or reset, else reached over the glide time. */
    void setTarget (float target) noexcept
    {
        if (started)
        {
            value.setTargetValue (target);
        }
        else
        {
            value.setCurrentAndTargetValue (target);
            started = true;
        }
    }

    bool isGliding() const noexcept { return value.isSmoothing(); }
    float getTarget() const noexcept { return value.getTargetValue(); }
    float getCurrent() const noexcept { return value.getCurrentValue(); }

    /** Whether every value from now to the target is at or below a threshold (where a
        stage that is off below it stays off). */
    bool staysAtOrBelow (float threshold) const noexcept { return std::max (getCurrent(), getTarget()) <= threshold; }

    void skip (int n) noexcept { value.skip (n); }

    float next() noexcept { return value.getNextValue(); }

    /** The next n values. */
    void fill (float* values, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            values[i] = value.getNextValue();
    }

private:
    juce::SmoothedValue<float> value;
    bool started = false;
};

/** Whether a run's control rests at or below a threshold, where a stage skips the run. */
inline bool restsAtOrBelow (Glide::Constant control, float threshold) noexcept { return control.value <= threshold; }
inline bool restsAtOrBelow (Glide::PerSample, float) noexcept { return false; }

/** Runs body (start, count, control) over n samples: in one go with Glide::Constant while
    the control rests, and in runs with Glide::PerSample while it glides. */
template <typename Body>
void forEachRun (Glide& glide, int n, Body&& body) noexcept
{
    for (int start = 0; start < n;)
    {
        if (! glide.isGliding())
        {
            body (start, n - start, Glide::Constant { glide.getTarget() });
            return;
        }

        float values[Glide::runLength];
        const auto m = std::min (Glide::runLength, n - start);
        glide.fill (values, m);
        body (start, m, Glide::PerSample { values });
        start += m;
    }
}

/** For a stage that switches on and off: crossfades its output between the input as it
    comes and the stage's own result over Glide::glideSeconds. Its first setting after
    prepare or reset is taken as it stands. A setting that changes during a crossfade is
    taken up when that crossfade ends, sample-exactly, so the output does not depend on
    how the stream is split into blocks. */
class SwitchFade
{
public:
    void prepare (double sampleRate)
    {
        fadeLength = std::max (1, (int) std::floor (Glide::glideSeconds * sampleRate));
        reset();
    }

    void reset() noexcept
    {
        started = false;
        fading = false;
    }

    /** This block's setting. */
    void set (bool shouldBeOn) noexcept
    {
        wanted = shouldBeOn;

        if (! started)
        {
            on = wanted;
            started = true;
        }

        if (! fading && wanted != on)
            startFade();
    }

    /** Whether the stage runs: it is on, or on its way in or out. */
    bool isRunning() const noexcept { return on || fading; }
    bool isFading() const noexcept { return fading; }

    /** Samples until the crossfade under way ends. */
    int samplesLeft() const noexcept { return fading ? fadeLength - fadePosition : 0; }

    /** While fading: how much of the stage's result the next sample takes (the rest is the
        input as it comes); moves the crossfade on by that sample. */
    float nextShare() noexcept
    {
        const auto weight = (float) ++fadePosition / (float) fadeLength;
        const auto share = on ? 1.0f - weight : weight;

        if (fadePosition == fadeLength)
        {
            on = ! on;
            fading = false;

            if (wanted != on)
                startFade();
        }

        return share;
    }

private:
    void startFade() noexcept
    {
        fading = true;
        fadePosition = 0;
    }

    bool on = false, fading = false, wanted = false, started = false;
    int fadeLength = 1, fadePosition = 0;
};
