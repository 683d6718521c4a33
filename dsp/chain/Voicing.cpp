/*
 * Designs a voicing's biquad coefficient sets for one sample rate. Each designer limits its inputs
 * to a usable range, has JUCE's ArrayCoefficients factories compute six raw coefficients, and
 * normalises them by a0 into Biquad's five-value form. design fills the peak bands, pads the rest
 * with identity, and adds the low-cut and breath-colour sets.
 */
#include "Voicing.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace
{
// Divides by a0 exactly as juce::dsp::IIR::Coefficients does when it is assigned.
BiquadCoefficients normalise (const std::array<float, 6>& raw) noexcept
{
    const auto a0 = raw[3];
    // A zero a0 yields all-zero coefficients, a silent section, instead of dividing by zero.
    const auto a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { raw[0] * a0Inverse, raw[1] * a0Inverse, raw[2] * a0Inverse, raw[4] * a0Inverse, raw[5] * a0Inverse };
}
} // namespace

namespace voicing
{
BiquadCoefficients peak (double sampleRate, const FormantSpec& spec)
{
    const auto sr = (float) sampleRate;
    // For example, at 44100 Hz a 30000 Hz formant is designed at 0.49 x 44100 = 21609 Hz.
    const auto frequency = juce::jlimit (20.0f, 0.49f * sr, spec.frequency);
    const auto q = std::max (spec.q, 0.1f);
    const auto gain = juce::Decibels::decibelsToGain (spec.gainDb);
    return normalise (juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, frequency, q, gain));
}

BiquadCoefficients lowCut (double sampleRate, float cornerHz)
{
    const auto corner = std::min (cornerHz, 0.45f * (float) sampleRate);
    return normalise (juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, corner));
}

BiquadCoefficients breathColour (double sampleRate, float frequency, float q)
{
    const auto sr = (float) sampleRate;
    const auto centre = juce::jlimit (200.0f, 0.45f * sr, frequency);
    return normalise (juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (sampleRate, centre, std::max (q, 0.2f)));
}

VoicingDesign design (const VoicingRow& r, double sampleRate)
{
    VoicingDesign d;
    // Capped at the five band slots.
    d.numBands = std::min (r.numSections, 5);

    for (int i = 0; i < d.numBands; ++i)
        d.bands[(size_t) i] = peak (sampleRate, r.sections[(size_t) i]);

    // Slots past the row's bands pass the signal unchanged.
    for (auto i = (size_t) d.numBands; i < d.bands.size(); ++i)
        d.bands[i] = identity;

    d.lowCut = lowCut (sampleRate, r.lowCutHz);
    d.colour = breathColour (sampleRate, r.breathFrequency, r.breathQ);
    return d;
}

} // namespace voicing
