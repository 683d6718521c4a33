/*
 * Estimates long-term spectra by Welch's method and compares them band by band. levelsDb slides an
 * 8192-sample Hann window by half its length over each channel and adds up FFT power per bin. It
 * then sums the bins of each octave band and divides by the number of segments. largestDifference
 * picks the band where two such results differ most.
 */
#include "OctaveBands.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace octavebands
{
std::array<double, count> levelsDb (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int order = 13;
    static_assert ((1 << order) == segmentLength);
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> hann (segmentLength, juce::dsp::WindowingFunction<float>::hann, false);

    std::vector<double> power (segmentLength / 2 + 1, 0.0);
    // Twice the segment length, because JUCE's frequency-only transform works in place on a 2N
    // buffer.
    std::vector<float> frame (2 * segmentLength);
    int segments = 0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int start = 0; start + segmentLength <= audio.getNumSamples(); start += segmentLength / 2, ++segments)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy (audio.getReadPointer (ch, start), audio.getReadPointer (ch, start) + segmentLength, frame.begin());
            hann.multiplyWithWindowingTable (frame.data(), segmentLength);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) frame[k] * frame[k];
        }

    std::array<double, count> levels {};
    // At 48 kHz each bin is 48000 / 8192, about 5.86 Hz, wide.
    const auto binHz = sampleRate / segmentLength;
    for (int band = 0; band < count; ++band)
    {
        double sum = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const auto hz = (double) k * binHz;
            if (hz >= lowEdge (band) && hz < lowEdge (band + 1))
                sum += power[k];
        }
        levels[(size_t) band] = 10.0 * std::log10 (std::max (sum / std::max (segments, 1), 1e-30));
    }
    return levels;
}

Difference largestDifference (const std::array<double, count>& a, const std::array<double, count>& b)
{
    // Strict > keeps the lower band on ties, and equal inputs give 0 dB at band 0.
    Difference largest { 0.0, 0 };
    for (int band = 0; band < count; ++band)
    {
        const auto d = a[(size_t) band] - b[(size_t) band];
        if (std::abs (d) > std::abs (largest.db))
            largest = { d, band };
    }
    return largest;
}
} // namespace octavebands
