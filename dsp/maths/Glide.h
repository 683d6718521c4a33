#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

/** A control that reaches a new value in a straight line over glideSeconds, sample by
    sample, instead of in one step, so that moving it while a note sounds does not click.

    By default its first value after prepare or reset is taken at once, as if it had
    always been there: a control that never moves costs nothing per sample and changes
    nothing. A level that the whole output passes through (input and output gain, mix)
    starts instead from silence: it is 0 when made, ramps in from there at the first
    block after the first prepare, and carries on across later prepares and resets, which
    take it straight to where it was heading. */
class Glide
{
public:
    /** Long enough to hide a step in any control (a click is a step under about 5 ms),
        short enough to follow a hand on a knob. */
    static constexpr double glideSeconds = 0.02;

    /** Values are worked out this many samples at a time while a glide is under way. */
    static constexpr int runLength = 64;

    enum class Start
    {
        atFirstValue, // the first value after prepare or reset is taken at once
        fromSilence   // from 0 when made; prepare and reset never restart it
    };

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

    Glide() = default;
    explicit Glide (Start howItStarts) : started (howItStarts == Start::fromSilence), restartsAtReset (howItStarts == Start::atFirstValue) {}

    void prepare (double sampleRate)
    {
        value.reset (sampleRate, glideSeconds);
        reset();
    }

    void reset() noexcept
    {
        if (restartsAtReset)
            started = false;
    }

    /** Where the control heads from now on: taken at once if it is the first value since
        prepare or reset (Start::atFirstValue), else reached over the glide time. */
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
    bool started = false, restartsAtReset = true;
};

/** Whether a run's control rests at or below a threshold, where a stage skips the run. */
inline bool restsAtOrBelow (Glide::Constant control, float threshold) noexcept { return control.value <= threshold; }
inline bool restsAtOrBelow (Glide::PerSample, float) noexcept { return false; }

namespace glidedetail
{
template <typename Body, size_t count, size_t... g>
void runPerSample (Body& body, int start, int n, const float (&values)[count][Glide::runLength], std::index_sequence<g...>)
{
    body (start, n, Glide::PerSample { values[g] }...);
}
} // namespace glidedetail

/** Runs body (start, count, control...) over n samples, one control per glide: in one go
    with a Glide::Constant each while they all rest, and in runs with a Glide::PerSample
    each while any of them glides. */
template <size_t count, typename Body>
void forEachRun (const std::array<Glide*, count>& glides, int n, Body&& body) noexcept
{
    const auto resting = [&glides]
    {
        return std::none_of (glides.begin(), glides.end(), [] (const Glide* g) { return g->isGliding(); });
    };

    for (int start = 0; start < n;)
    {
        if (resting())
        {
            std::apply ([&] (auto*... g) { body (start, n - start, Glide::Constant { g->getTarget() }...); }, glides);
            return;
        }

        float values[count][Glide::runLength];
        const auto m = std::min (Glide::runLength, n - start);
        for (size_t g = 0; g < count; ++g)
            glides[g]->fill (values[g], m);

        glidedetail::runPerSample (body, start, m, values, std::make_index_sequence<count>());
        start += m;
    }
}

template <typename Body>
void forEachRun (Glide& glide, int n, Body&& body) noexcept
{
    forEachRun (std::array { &glide }, n, std::forward<Body> (body));
}

/** A crossfade over Glide::glideSeconds, one weight per sample: k / length at its k-th
    sample, so its last sample is wholly what it fades to. Every switch between two
    signals in the chain fades this way. */
class Crossfade
{
public:
    void prepare (double sampleRate)
    {
        length = std::max (1, (int) std::floor (Glide::glideSeconds * sampleRate));
        stop();
    }

    void start() noexcept
    {
        running = true;
        position = 0;
    }

    void stop() noexcept { running = false; }

    bool isRunning() const noexcept { return running; }

    /** Samples until the crossfade under way ends. */
    int samplesLeft() const noexcept { return running ? length - position : 0; }

    /** The next sample's weight of what the crossfade goes to; it ends at the sample that
        weighs 1. */
    float next() noexcept
    {
        const auto weight = (float) ++position / (float) length;
        running = position != length;
        return weight;
    }

private:
    bool running = false;
    int length = 1, position = 0;
};

/** For a stage that switches on and off: crossfades its output between the input as it
    comes and the stage's own result. Its first setting after prepare or reset is taken as
    it stands. A setting that changes during a crossfade is taken up when that crossfade
    ends, sample-exactly, so the output does not depend on how the stream is split into
    blocks. */
class SwitchFade
{
public:
    void prepare (double sampleRate)
    {
        fade.prepare (sampleRate);
        reset();
    }

    void reset() noexcept
    {
        started = false;
        fade.stop();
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

        if (! fade.isRunning() && wanted != on)
            fade.start();
    }

    /** Whether the stage runs: it is on, or on its way in or out. */
    bool isRunning() const noexcept { return on || fade.isRunning(); }
    bool isFading() const noexcept { return fade.isRunning(); }

    /** Samples until the crossfade under way ends. */
    int samplesLeft() const noexcept { return fade.samplesLeft(); }

    /** While fading: how much of the stage's result the next sample takes (the rest is the
        input as it comes); moves the crossfade on by that sample. */
    float nextShare() noexcept
    {
        const auto weight = fade.next();
        const auto share = on ? 1.0f - weight : weight;

        if (! fade.isRunning())
        {
            on = ! on;

            if (wanted != on)
                fade.start();
        }

        return share;
    }

private:
    Crossfade fade;
    bool on = false, wanted = false, started = false;
};
