#include "DemoPhrase.h"

#include <cmath>

namespace
{
double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// Karplus-Strong: a burst of seeded noise circulating through an averaging delay line.
void pluck (juce::AudioBuffer<float>& out, int start, int length, double hz, double sampleRate, float level, double decay,
            juce::Random& random)
{
    const auto period = juce::jmax (2, (int) std::round (sampleRate / hz));
    std::vector<float> line ((size_t) period);
    for (auto& s : line)
        s = random.nextFloat() * 2.0f - 1.0f;

    auto* samples = out.getWritePointer (0);
    for (int i = 0, p = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const auto next = (p + 1) % period;
        const auto value = line[(size_t) p];
        line[(size_t) p] = (float) (decay * 0.5 * (value + line[(size_t) next]));
        p = next;

        const auto release = juce::jmin (1.0f, (float) (length - i) / (0.02f * (float) sampleRate));
        samples[start + i] += value * level * release;
    }
}

// A bowed-sounding line: a few harmonics that glide from note to note without a break.
void legato (juce::AudioBuffer<float>& out, int start, const std::vector<int>& notes, double noteSeconds, double sampleRate)
{
    auto* samples = out.getWritePointer (0);
    const auto perNote = (int) (noteSeconds * sampleRate);
    const auto glide = (int) (0.04 * sampleRate);
    const auto total = perNote * (int) notes.size();
    double phase = 0.0;

    for (int i = 0; i < total && start + i < out.getNumSamples(); ++i)
    {
        const auto index = (size_t) (i / perNote);
        const auto within = i % perNote;
        auto hz = noteHz (notes[index]);

        if (index > 0 && within < glide)
            hz = noteHz (notes[index - 1]) + (hz - noteHz (notes[index - 1])) * within / glide;

        phase += 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
        const auto swell = juce::jmin (1.0, i / (0.08 * sampleRate)) * juce::jmin (1.0, (total - i) / (0.15 * sampleRate));
        const auto tone = std::sin (phase) + 0.45 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase) + 0.1 * std::sin (4.0 * phase);
        samples[start + i] += (float) (0.18 * swell * tone);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    const auto seconds = [sampleRate] (double s) { return (int) (s * sampleRate); };
    juce::AudioBuffer<float> phrase (1, seconds (15.5));
    phrase.clear();
    juce::Random random (20261213);

    // Single notes: E2 A2 D3 G3 B3 E4.
    int at = seconds (0.25);
    for (const auto note : { 40, 45, 50, 55, 59, 64 })
    {
        pluck (phrase, at, seconds (0.9), noteHz (note), sampleRate, 0.45f, 0.996, random);
        at += seconds (1.15);
    }

    // An open E major chord, strummed and left to ring.
    at += seconds (0.4);
    int string = 0;
    for (const auto note : { 40, 47, 52, 56, 59, 64 })
        pluck (phrase, at + seconds (0.03) * string++, seconds (3.0), noteHz (note), sampleRate, 0.22f, 0.9993, random);

    // A legato line: A3 C4 E4 D4 C4 A3.
    at += seconds (3.5);
    legato (phrase, at, { 57, 60, 64, 62, 60, 57 }, 0.5, sampleRate);

    // Played at the level of a direct-injected instrument: peaks at -12 dBFS.
    phrase.applyGain (juce::Decibels::decibelsToGain (-12.0f) / phrase.getMagnitude (0, phrase.getNumSamples()));
    return phrase;
}
