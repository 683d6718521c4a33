/*
 * Spectral measurements on rendered float spans, plus rms and cents. dominantFrequency and
 * purityDb pick an FFT order, call magnitudeSpectrum, and then read a peak or band energies from
 * its bins. peakFrequency can also be used on a spectrum computed elsewhere.
 */
#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>

namespace analysis
{
std::vector<double> magnitudeSpectrum (const float* samples, int n, int order)
{
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's frequency-only transform needs twice the FFT size in floats. Samples beyond `size`
    // are dropped, and a shorter span is zero-padded.
    std::vector<float> data ((size_t) size * 2, 0.0f);

    for (int i = 0; i < std::min (n, size); ++i)
        data[(size_t) i] = samples[i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));

    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    // Keeps bins 0 to size/2, DC up to Nyquist; for example, order 12 gives 2049 bins.
    return { data.begin(), data.begin() + size / 2 + 1 };
}

double dominantFrequency (const float* samples, int n, double sampleRate, double lowestHz)
{
    // Picks the smallest order with 2^order >= 2n, so there is at least two-fold zero padding: n =
    // 1000 gives order 11, 2048 points.
    int order = 1;
    while ((1 << order) < n * 2)
        ++order;

    return peakFrequency (magnitudeSpectrum (samples, n, order), sampleRate / (double) (1 << order), lowestHz);
}

double peakFrequency (const std::vector<double>& spectrum, double binHz, double lowHz, double highHz)
{
    const auto top = (double) spectrum.size() - 2.0; // the peak needs a neighbour either side
    // The search spans bins max(1, ceil(lowHz/binHz)) to min(size-2, floor(highHz/binHz)). If that
    // range is empty, the peak stays at `first`.
    const auto first = (size_t) std::max (1.0, std::ceil (lowHz / binHz));
    const auto last = (size_t) std::min (top, std::floor (highHz / binHz));
    auto peak = first;

    for (auto k = first; k <= last; ++k)
        if (spectrum[k] > spectrum[peak])
            peak = k;

    const auto a = std::log (spectrum[peak - 1] + 1e-30);
    const auto b = std::log (spectrum[peak] + 1e-30);
    const auto c = std::log (spectrum[peak + 1] + 1e-30);
    // The parabola's vertex lies at offset 0.5(a-c)/(a-2b+c) bins. It is used only when the
    // curvature is negative, meaning a real maximum. The 1e-30 keeps log finite on empty bins.
    const auto curvature = a - 2.0 * b + c;
    return ((double) peak + (curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0)) * binHz;
}

double purityDb (const float* samples, int n, double sampleRate, double centreHz, double halfWidthHz, double neighbourhoodHz)
{
    int order = 1;
    // Here the order only reaches 2^order >= n, with no extra padding.
    while ((1 << order) < n)
        ++order;

    const auto spectrum = magnitudeSpectrum (samples, n, order);
    const auto binHz = sampleRate / (double) (1 << order);
    double inside = 0.0, outside = 0.0;

    // The DC bin is skipped. Bins within halfWidthHz count as inside, bins up to neighbourhoodHz
    // count as outside, and farther bins are ignored.
    for (size_t k = 1; k < spectrum.size(); ++k)
    {
        const auto energy = spectrum[k] * spectrum[k];
        const auto distance = std::abs ((double) k * binHz - centreHz);

        if (distance <= halfWidthHz)
            inside += energy;
        else if (distance <= neighbourhoodHz)
            outside += energy;
    }

    return 10.0 * std::log10 (inside / (outside + 1e-30));
}

double rms (const float* samples, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) samples[i] * samples[i];
    // max(1, n) makes an empty span give 0 rather than dividing by zero.
    return std::sqrt (sum / std::max (1, n));
}

double cents (double a, double b)
{
    // Example: cents(440, 880) = 1200; b below a gives a negative value.
    return 1200.0 * std::log2 (b / a);
}
} // namespace analysis
