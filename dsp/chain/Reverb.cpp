/*
 * Computes a stereo comb and all-pass reverb as juce::Reverb does, but a stretch of samples at a
 * time. process cuts a block into stretches no longer than the shortest delay buffer. runCombs
 * sums the combs' outputs and writes their feedback, runAllPasses sends each side through its
 * chain, and processStretch mixes wet and dry with smoothed gains. setParameters only sets
 * smoother targets and the input gain, while prepare sizes the buffers and fixes the stretch
 * length for a rate.
 */
#include "Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// JUCE_UNDENORMALISE as juce::Reverb applies it on x86: it also rounds x to the grid of 0.1.
inline void undenormalise (float& x) noexcept
{
    // Adding 0.1 swamps a denormal, so subtracting it again leaves exactly zero.
    x += 0.1f;
    x -= 0.1f;
}

// The n places from a delay's index on, as at most two contiguous runs:
// run (first place, offset in the stretch, count).
template <typename Delay, typename Run>
void overStretch (Delay& delay, int n, Run&& run) noexcept
{
    // Requires n no larger than the buffer. With size 10, index 7 and n 5 the runs are (buffer +
    // 7, 0, 3) and (buffer, 3, 2); with no wrap the second run has count 0.
    const auto first = std::min (n, (int) delay.buffer.size() - delay.index);
    run (delay.buffer.data() + delay.index, 0, first);
    run (delay.buffer.data(), first, n - first);
}

template <typename Delay>
void advance (Delay& delay, int n) noexcept
{
    // One subtraction is enough because n never exceeds the buffer's size.
    delay.index += n;
    if (delay.index >= (int) delay.buffer.size())
        delay.index -= (int) delay.buffer.size();
}
} // namespace

Reverb::Reverb()
{
    // Gives usable buffers and gains at 44100 Hz before any other prepare; the parameters come
    // first so that prepare's smoother reset lands on their values.
    setParameters (Parameters());
    prepare (44100.0);
}

void Reverb::setParameters (const Parameters& newParameters) noexcept
{
    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    // Width 1 sends each side's comb sum only to its own output; width 0 gives both outputs the
    // same mix of both sides.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    const auto frozen = newParameters.freezeMode >= 0.5f;
    // Freezing stops new input entering the combs, while updateDamping holds their feedback at 1
    // with no damping, so what they hold keeps circulating.
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void Reverb::updateDamping() noexcept
{
    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        feedback.setTargetValue (feedbackFor (parameters.roomSize));
    }
}

// For a tuning of 1000 at 48000 Hz this gives 48000000 / 44100, truncated to 1088; any fraction of
// the rate is dropped first, and the result is never below 1.
int Reverb::bufferLength (double sampleRate, int tuning) noexcept
{
    // As JUCE's reverb scales its tunings, in 64 bits so that no rate overflows.
    return (int) std::max<std::int64_t> (1, ((std::int64_t) sampleRate * tuning) / 44100);
}

double Reverb::secondsToFall (double decibels, float roomSize, double sampleRate) noexcept
{
    // Low frequencies, which the damping spares, lose -20 log10 (feedback) dB per trip
    // round a comb; the longest comb rings longest.
    const auto longest = bufferLength (sampleRate, combTunings[numCombs - 1] + stereoSpread);
    // With a feedback of 0.5 a trip costs about 6.02 dB, so 60 dB takes about 10 trips; at 1500
    // samples a trip and 48000 Hz that is about 0.31 s.
    const auto decibelsPerTrip = -20.0 * std::log10 ((double) feedbackFor (roomSize));
    return decibels / decibelsPerTrip * longest / sampleRate;
}

void Reverb::prepare (double sampleRate)
{
    jassert (sampleRate > 0);

    // A buffer keeps its place when its size stays.
    auto setSize = [] (Delay& delay, int size)
    {
        // Only a size change clears and rewinds a buffer; reset below zeroes the contents either
        // way.
        if (size != (int) delay.buffer.size())
        {
            delay.index = 0;
            delay.buffer.assign ((size_t) size, 0.0f); // exactly this long, where resize may reserve more
        }
    };

    for (int i = 0; i < numCombs; ++i)
    {
        setSize (combs[(size_t) i], bufferLength (sampleRate, combTunings[i]));
        setSize (combs[(size_t) (numCombs + i)], bufferLength (sampleRate, combTunings[i] + stereoSpread));
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        setSize (allPasses[(size_t) i], bufferLength (sampleRate, allPassTunings[i]));
        setSize (allPasses[(size_t) (numAllPasses + i)], bufferLength (sampleRate, allPassTunings[i] + stereoSpread));
    }

    // The stretch may be no longer than any buffer. Then every comb read in a stretch was written
    // before it, each all-pass can run a whole stretch alone, and overStretch wraps at most once.
    stretch = maxStretch;
    for (const auto& comb : combs)
        stretch = std::min (stretch, (int) comb.buffer.size());
    for (const auto& allPass : allPasses)
        stretch = std::min (stretch, (int) allPass.buffer.size());

    reset();

    const double smoothTime = 0.01;
    // SmoothedValue's reset also jumps each smoother to its target, so the gains start at their
    // set values with no ramp.
    for (auto* smoother : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        smoother->reset (sampleRate, smoothTime);
}

void Reverb::reset() noexcept
{
    for (auto& comb : combs)
        std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);

    for (auto& allPass : allPasses)
        std::fill (allPass.buffer.begin(), allPass.buffer.end(), 0.0f);

    // combLast holds each comb's damping low-pass state.
    combLast.fill (0.0f);
}

void Reverb::process (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += stretch)
        processStretch (left + start, right + start, std::min (stretch, numSamples - start));
}

void Reverb::processStretch (float* left, float* right, int n) noexcept
{
    // Zeroed because runCombs adds every comb into it.
    float out[numChannels][maxStretch] {};
    runCombs (left, right, n, out);
    runAllPasses (n, out);

    for (int i = 0; i < n; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();

        // wet1 weighs a side's own comb sum, and wet2 the other side's.
        left[i] = out[0][i] * wet1 + out[1][i] * wet2 + left[i] * dry;
        right[i] = out[1][i] * wet1 + out[0][i] * wet2 + right[i] * dry;
    }
}

void Reverb::runCombs (const float* left, const float* right, int n, Stretch& out) noexcept
{
    constexpr int lanes = numChannels * numCombs;
    float input[maxStretch], damp[maxStretch], undamped[maxStretch], feedbackLevel[maxStretch];
    alignas (16) float taps[maxStretch][lanes];
    alignas (16) float written[maxStretch][lanes];

    for (int i = 0; i < n; ++i)
    {
        // The combs of both sides are fed the same mono sum; gain is 0 while frozen.
        input[i] = (left[i] + right[i]) * gain;
        damp[i] = damping.getNextValue();
        feedbackLevel[i] = feedback.getNextValue();
        undamped[i] = 1.0f - damp[i];
    }

    // What each comb reads in this stretch was written before it: gather it sample by
    // sample and sum the combs of each side in JUCE's order.
    for (int k = 0; k < lanes; ++k)
    {
        // Lanes below numCombs are the left combs and the rest are the spread-tuned right ones, as
        // prepare laid them out.
        auto* sum = out[k / numCombs];
        overStretch (combs[(size_t) k], n, [&] (const float* buffered, int offset, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                taps[offset + i][k] = buffered[i];
                sum[offset + i] += buffered[i];
            }
        });
    }

    // A local copy of the damping states, stored back after the stretch.
    auto last = combLast;
    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < lanes; ++k)
        {
            // A one-pole low-pass blends the tap with the lane's last filtered value by damp; the
            // input plus that value times feedback is what gets written.
            auto l = taps[i][k] * undamped[i] + last[(size_t) k] * damp[i];
            undenormalise (l);
            auto temp = input[i] + l * feedbackLevel[i];
            undenormalise (temp);
            last[(size_t) k] = l;
            written[i][k] = temp;
        }
    }
    combLast = last;

    for (int k = 0; k < lanes; ++k)
    {
        overStretch (combs[(size_t) k], n, [&] (float* buffered, int offset, int count)
        {
            for (int i = 0; i < count; ++i)
                buffered[i] = written[offset + i][k];
        });
        // The index moves only after both the reads and the writes, which started at the same
        // place.
        advance (combs[(size_t) k], n);
    }
}

// Each all-pass reads only what it wrote a whole buffer ago: a stretch at a time.
void Reverb::runAllPasses (int n, Stretch& out) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int j = 0; j < numAllPasses; ++j)
        {
            // Left uses the first numAllPasses entries, and right the spread-tuned rest.
            auto& allPass = allPasses[(size_t) (channel * numAllPasses + j)];
            overStretch (allPass, n, [&] (float* buffered, int offset, int count)
            {
                auto* x = out[channel] + offset;
                for (int i = 0; i < count; ++i)
                {
                    const auto value = buffered[i];
                    auto temp = x[i] + value * 0.5f;
                    undenormalise (temp);
                    buffered[i] = temp;
                    // The stage outputs what was buffered minus its input, and buffers the input
                    // plus half the old value.
                    x[i] = value - x[i];
                }
            });
            advance (allPass, n);
        }
    }
}
