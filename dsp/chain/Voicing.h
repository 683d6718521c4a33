#pragma once

#include <array>

/** One second-order section, normalised by a0 as juce::dsp::IIR::Coefficients keeps it:
    b0, b1, b2, a1, a2. */
using BiquadCoefficients = std::array<float, 5>;

/** A formant section of a voicing: a peaking filter. */
struct FormantSpec
{
    float frequency;
    float q;
    float gainDb;
};

/** What a voicing fixes on the DSP side: two or three formant peaks, the low-cut corner
    in front of them and the centre and Q of the breath-noise band-pass. The defaults are
    the neutral row: no peaks, a 40 Hz low cut, breath colour 3000 Hz / Q 0.8. */
struct VoicingRow
{
    std::array<FormantSpec, 3> sections {};
    int numSections = 0;
    float lowCutHz = 40.0f;
    float breathFrequency = 3000.0f;
    float breathQ = 0.8f;
};

/** Every coefficient set a voicing installs, designed for one sample rate. Plain numbers,
    so it can be handed to the audio thread by copying. */
struct VoicingDesign
{
    int numBands = 0;
    std::array<BiquadCoefficients, 5> bands {};
    BiquadCoefficients lowCut {};
    BiquadCoefficients colour {};
};

namespace voicing
{
/** The second-order identity section, b0 = 1 and everything else 0. */
constexpr BiquadCoefficients identity { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };

/** Peaking section (Audio EQ Cookbook), frequency limited to 20 .. 0.49 x rate, Q to at
    least 0.1, as JUCE's peak-filter factory computes it. */
BiquadCoefficients peak (double sampleRate, const FormantSpec& spec);

/** Second-order Butterworth high-pass, corner limited to 0.45 x rate. */
BiquadCoefficients lowCut (double sampleRate, float cornerHz);

/** Band-pass with constant 0 dB peak gain (Audio EQ Cookbook), frequency limited to
    200 .. 0.45 x rate and Q to at least 0.2. */
BiquadCoefficients breathColour (double sampleRate, float frequency, float q);

/** All the sets of one voicing's row, designed for one sample rate. */
VoicingDesign design (const VoicingRow& row, double sampleRate);

} // namespace voicing

/** One second-order section in transposed direct form II, computed exactly as
    juce::dsp::IIR::Filter<float> computes an order-2 section, but inline and without its
    per-sample check of the order. New coefficients go in without touching the state. */
struct Biquad
{
    float processSample (float x) noexcept
    {
        const auto y = (c[0] * x) + s0;
        s0 = (c[1] * x) - (c[3] * y) + s1;
        s1 = (c[2] * x) - (c[4] * y);
        return y;
    }

    void reset() noexcept { s0 = s1 = 0.0f; }

    BiquadCoefficients c = voicing::identity;
    float s0 = 0.0f, s1 = 0.0f;
};
