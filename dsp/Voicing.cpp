/*
 * Turns a voicing index into coefficients for the body, low-cut and breath stages. row picks a
 * table row. peak, lowCut and breathColour each clamp their inputs to the sample rate, ask JUCE
 * for a biquad and divide it by a0. design gathers up to five peaking sections, the low cut and
 * the breath colour into one VoicingDesign. Nothing here keeps state between calls.
 */
#include "Voicing.h"

#include <algorithm>

namespace
{
// Sections run in the order listed; the last row is the fallback for any other index.
const std::array<VoicingRow, voicing::numVoicings + 1> voicingTable { {
    { { { { 220.0f, 0.7f, 2.0f }, { 2600.0f, 1.0f, -3.0f }, {} } }, 2, 55.0f, 3000.0f, 0.8f },   // Organ
    { { { { 350.0f, 1.0f, 4.0f }, { 1500.0f, 1.4f, 3.0f }, { 3000.0f, 1.2f, 2.0f } } }, 3, 130.0f, 3000.0f, 0.8f },  // String Machine
    { { { { 600.0f, 1.2f, 5.0f }, { 1200.0f, 1.4f, 4.0f }, { 2600.0f, 1.2f, 3.0f } } }, 3, 150.0f, 3000.0f, 0.8f },  // Synth Brass
    { { { { 120.0f, 0.9f, 4.0f }, { 300.0f, 1.0f, 2.0f }, {} } }, 2, 30.0f, 3000.0f, 0.8f },     // Octave Bass
    { { { { 250.0f, 1.4f, 5.0f }, { 600.0f, 1.2f, 3.0f }, { 2000.0f, 1.0f, 2.0f } } }, 3, 75.0f, 3500.0f, 0.8f },    // Cello (Bowed)
    { { { { 3000.0f, 1.0f, 3.0f }, { 6000.0f, 1.2f, 3.0f }, {} } }, 2, 200.0f, 3000.0f, 0.8f },  // Shimmer 12-String
    { { { { 1200.0f, 1.4f, 6.0f }, { 2400.0f, 1.3f, 4.0f }, { 3500.0f, 1.2f, 2.0f } } }, 3, 250.0f, 2500.0f, 1.0f }, // Trumpet
    { { { { 1000.0f, 1.3f, 6.0f }, { 1500.0f, 1.4f, 4.0f }, { 2700.0f, 1.2f, 2.0f } } }, 3, 150.0f, 1800.0f, 1.0f }, // Saxophone
    { { { { 800.0f, 1.0f, 3.0f }, { 1600.0f, 1.2f, 2.0f }, {} } }, 2, 250.0f, 4000.0f, 0.7f },   // Flute
    { { { { 300.0f, 0.8f, 2.0f }, { 2000.0f, 1.0f, -2.0f }, {} } }, 2, 50.0f, 3000.0f, 0.8f },   // Pipe Organ
    { { { { 500.0f, 0.8f, 2.0f }, { 1200.0f, 1.0f, 2.0f }, {} } }, 2, 80.0f, 3000.0f, 0.8f },    // Warm Pad
    { { { { 500.0f, 1.2f, 4.0f }, { 1300.0f, 1.3f, 3.0f }, { 2600.0f, 1.1f, 2.0f } } }, 3, 120.0f, 2000.0f, 1.0f },  // Accordion Musette
    { { {} }, 0, 40.0f, 3000.0f, 0.8f },                                                          // any other index
} };

// Divides by a0 exactly as juce::dsp::IIR::Coefficients does when it is assigned.
BiquadCoefficients normalise (const std::array<float, 6>& raw) noexcept
{
    // ArrayCoefficients hands back b0, b1, b2, a0, a1, a2; a0 is left out of the result once the
    // other five are divided by it.
    const auto a0 = raw[3];
    // With a zero a0 every coefficient comes out zero instead of infinite or NaN.
    const auto a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { raw[0] * a0Inverse, raw[1] * a0Inverse, raw[2] * a0Inverse, raw[4] * a0Inverse, raw[5] * a0Inverse };
}
} // namespace

namespace voicing
{
const VoicingRow& row (int voicingIndex) noexcept
{
    // isPositiveAndBelow rejects negatives and anything from numVoicings up, so both -1 and
    // numVoicings land on the last row, which lists no sections.
    return juce::isPositiveAndBelow (voicingIndex, numVoicings) ? voicingTable[(size_t) voicingIndex]
                                                                : voicingTable.back();
}

BiquadCoefficients peak (double sampleRate, const FormantSpec& spec)
{
    const auto sr = (float) sampleRate;
    // Keeps the centre below Nyquist: at 8000 Hz a 6000 Hz section is pulled down to 3920 Hz.
    const auto frequency = juce::jlimit (20.0f, 0.49f * sr, spec.frequency);
    // Q is floored at 0.1. gainDb becomes a linear factor, so 6 dB is about 2.0 and a negative
    // gain cuts.
    const auto q = std::max (spec.q, 0.1f);
    const auto gain = juce::Decibels::decibelsToGain (spec.gainDb);
    return normalise (juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, frequency, q, gain));
}

BiquadCoefficients lowCut (double sampleRate, float cornerHz)
{
    // Only an upper limit: the corner stays at or under 0.45 of the rate, so at 8000 Hz it is at
    // most 3600 Hz.
    const auto corner = std::min (cornerHz, 0.45f * (float) sampleRate);
    return normalise (juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, corner));
}

BiquadCoefficients breathColour (double sampleRate, float frequency, float q)
{
    const auto sr = (float) sampleRate;
    // The band's centre stays between 200 Hz and 0.45 of the rate, and its Q at 0.2 or above.
    const auto centre = juce::jlimit (200.0f, 0.45f * sr, frequency);
    return normalise (juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (sampleRate, centre, std::max (q, 0.2f)));
}

VoicingDesign design (int voicingIndex, double sampleRate)
{
    const auto& r = row (voicingIndex);
    VoicingDesign d;
    // Only the first five listed sections can fit in bands; the fallback row gives zero bands.
    d.numBands = std::min (r.numSections, 5);

    for (int i = 0; i < d.numBands; ++i)
        d.bands[(size_t) i] = peak (sampleRate, r.sections[(size_t) i]);

    // Unused bands get identity coefficients, so every entry of bands holds a defined filter
    // whatever numBands is.
    for (auto i = (size_t) d.numBands; i < d.bands.size(); ++i)
        d.bands[i] = identity;

    d.lowCut = lowCut (sampleRate, r.lowCutHz);
    d.colour = breathColour (sampleRate, r.breathFrequency, r.breathQ);
    return d;
}

} // namespace voicing
