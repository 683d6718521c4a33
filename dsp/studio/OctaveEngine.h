#pragma once

#include "PhaseVocoder.h"
#include "dsp/engines/OctaveLevels.h"
#include "dsp/maths/DelayLine.h"

#include <array>

/** The octave stack: the direct voice (the input delayed by the stack's latency) plus
    four phase-vocoder voices two and one octaves down and one and two octaves up, each
    at its own level. The levels glide; a voice resting at or below silentLevel is skipped
    for the block and its vocoder keeps its state frozen until the level rises again.

    Latency: frame minus hop (PhaseVocoder::keepSize) on the direct voice; the spectral
    voices' resynthesis is aligned with the input delayed by the full frame
    (PhaseVocoder::fftSize). */
class OctaveEngine
{
public:
    using Levels = OctaveLevels;

    static constexpr std::array<float, 4> pitchRatios { 0.25f, 0.5f, 2.0f, 4.0f };
    static constexpr float silentLevel = OctaveLevelGlides::silentLevel;
    static constexpr int latency = PhaseVocoder::keepSize;

    /** Prepares and clears every voice; getLatencySamples() then answers the latency. */
    void prepare (double sampleRate);

    /** Clears every voice and the direct delay, as prepare leaves them. */
    void reset() noexcept;

    /** voiceBus := direct voice + active spectral voices, for n samples of monoIn. Voices
        that have streamed alike since they were last in step share each frame's analysis;
        the output is the same, to the bit, as analysing each voice on its own. */
    void process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept;

    /** 0 until prepared, then the latency of the direct voice. */
    int getLatencySamples() const noexcept { return latencySamples; }

    const PhaseVocoder& getVoice (size_t index) const noexcept { return voices[index]; }

private:
    friend struct VocoderProbe;

    void splitGroups (const std::array<bool, 4>& active) noexcept;
    void runDueFrames() noexcept;
    static void addAtLevel (float* voiceBus, const float* voice, int n, Glide& level) noexcept;

    std::array<PhaseVocoder, 4> voices;
    DelayLine<juce::dsp::DelayLineInterpolationTypes::None> directDelay;
    OctaveLevelGlides levelGlides; // the voices in the order of pitchRatios
    int latencySamples = 0;

    // Voices with the same group number have streamed alike: the same write position,
    // input frame and previous phases, so the same analysis.
    std::array<int, 4> analysisGroup {};
    int nextGroup = 1;
};
