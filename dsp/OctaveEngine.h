#pragma once

#include "PhaseVocoder.h"

#include <array>

/** The octave stack: the direct voice (the input delayed by the stack's latency) plus
    four phase-vocoder voices two and one octaves down and one and two octaves up, each
    at its own level. A voice at or below 0.00001 is skipped for the block and its
    vocoder keeps its state frozen until the level rises again.

    Latency: frame minus hop, 1536 samples, on the direct voice; the spectral voices'
    resynthesis is aligned with the input delayed by the full frame, 2048 samples. */
class OctaveEngine
{
public:
    struct Levels
    {
        float direct, sub2, sub, up, up2;
    };

    static constexpr std::array<float, 4> pitchRatios { 0.25f, 0.5f, 2.0f, 4.0f };
    static constexpr float silentLevel = 0.00001f;
    static constexpr int latency = PhaseVocoder::keepSize;

    /** Prepares every voice for blocks of up to maximumBlockSize samples and clears
        them; getLatencySamples() then answers the latency. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears every voice and the direct delay, as prepare leaves them. */
    void reset() noexcept;

    /** voiceBus := direct voice + active spectral voices, for n samples of monoIn; n is
        at most the block size given to prepare. */
    void process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept;

    /** 0 until prepared, then the latency of the direct voice. */
    int getLatencySamples() const noexcept { return latencySamples; }

    const PhaseVocoder& getVoice (size_t index) const noexcept { return voices[index]; }

private:
    friend struct VocoderProbe;

    std::array<PhaseVocoder, 4> voices;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> directDelay { 8192 };
    juce::AudioBuffer<float> voiceBuffer;
    int latencySamples = 0;
};
