#include "PhaseVocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
} // namespace

void PhaseVocoder::prepare (int, int, double newSampleRate)
{
    fftOrder = 11;
    fftSize = 2048;
    overlap = 4;
    hopSize = 512;
    keepSize = 1536;
    halfSize = 1024;

    sampleRate = newSampleRate;
    binWidth = (float) (sampleRate * (1.0 / 2048.0));
    expectedAdvance = 1.5707964f;

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    const auto bins = (size_t) halfSize + 1;
    inputFrame.assign ((size_t) fftSize, 0.0f);
    outputFrame.assign ((size_t) fftSize, 0.0f);
    outputAccum.assign ((size_t) fftSize * 2, 0.0f);
    fftData.assign ((size_t) fftSize, {});
    transformed.assign ((size_t) fftSize, {});
    lastPhase.assign (bins, 0.0f);
    sumPhase.assign (bins, 0.0f);
    anaMagnitude.assign (bins, 0.0f);
    anaFrequency.assign (bins, 0.0f);
    synMagnitude.assign (bins, 0.0f);
    synFrequency.assign (bins, 0.0f);

    // Periodic Hann: divided by N, so the four overlapping squares sum to a constant.
    window.resize ((size_t) fftSize);
    for (size_t n = 0; n < window.size(); ++n)
        window[n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) n / (double) fftSize));

    reset();
}

void PhaseVocoder::reset() noexcept
{
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    std::fill (outputFrame.begin(), outputFrame.end(), 0.0f);
    std::fill (outputAccum.begin(), outputAccum.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (sumPhase.begin(), sumPhase.end(), 0.0f);
    writePos = keepSize;
}

void PhaseVocoder::processFrame() noexcept
{
    for (int n = 0; n < fftSize; ++n)
        fftData[(size_t) n] = { inputFrame[(size_t) n] * window[(size_t) n], 0.0f };

    fft->perform (fftData.data(), transformed.data(), false);
    analyse();
    remapBins();
    synthesise();
    fft->perform (fftData.data(), transformed.data(), true);
    overlapAdd();

    std::memcpy (outputFrame.data(), outputAccum.data(), sizeof (float) * (size_t) hopSize);
    std::memmove (outputAccum.data(), outputAccum.data() + hopSize, sizeof (float) * (size_t) fftSize);
    std::fill (outputAccum.begin() + fftSize, outputAccum.end(), 0.0f);
    std::memmove (inputFrame.data(), inputFrame.data() + hopSize, sizeof (float) * (size_t) keepSize);
}

void PhaseVocoder::analyse() noexcept
{
    const auto overlapF = (float) overlap;

    for (int k = 0; k <= halfSize; ++k)
    {
        const auto x = transformed[(size_t) k];
        const auto re = x.real();
        const auto im = x.imag();
        anaMagnitude[(size_t) k] = 2.0f * std::sqrt (re * re + im * im);

        const auto phase = std::atan2 (im, re);
        auto d = phase - lastPhase[(size_t) k];
        lastPhase[(size_t) k] = phase;

        d = d - (float) k * expectedAdvance + pi;
        const auto deviation = d - twoPi * std::floor (d / twoPi) - pi;
        anaFrequency[(size_t) k] = (float) k * binWidth + (deviation * overlapF / twoPi) * binWidth;
    }
}

void PhaseVocoder::remapBins() noexcept
{
    std::fill (synMagnitude.begin(), synMagnitude.end(), 0.0f);
    std::fill (synFrequency.begin(), synFrequency.end(), 0.0f);

    // Several source bins can land on one target (ratios below 1). The target sums their
    // magnitudes and takes the frequency of the strongest: a weak neighbour outside the
    // window's main lobe carries an aliased frequency estimate. Targets rise with k, so
    // the strongest source of the current target is tracked as we go.
    int currentTarget = -1;
    float strongest = 0.0f;

    for (int k = 0; k <= halfSize; ++k)
    {
        const auto target = (int) std::round ((float) k * pitchRatio);

        if (target > halfSize)
            continue;

        const auto magnitude = anaMagnitude[(size_t) k];
        synMagnitude[(size_t) target] += magnitude;

        if (target != currentTarget || magnitude >= strongest)
        {
            currentTarget = target;
            strongest = magnitude;
            synFrequency[(size_t) target] = anaFrequency[(size_t) k] * pitchRatio;
        }
    }
}

void PhaseVocoder::synthesise() noexcept
{
    const auto overlapF = (float) overlap;
    constexpr float inverseTwoPi = 1.0f / twoPi;

    for (int k = 0; k <= halfSize; ++k)
    {
        const auto binCentre = (float) k * binWidth;
        const auto advance = (float) k * expectedAdvance
                           + twoPi * ((synFrequency[(size_t) k] - binCentre) / binWidth) / overlapF;

        // Kept within one period either side of zero: an unwrapped float sum loses a
        // radian of resolution within minutes and fills the voice with phase noise.
        auto phase = sumPhase[(size_t) k] + advance;
        phase -= twoPi * (float) (int) (phase * inverseTwoPi);
        sumPhase[(size_t) k] = phase;

        const auto magnitude = synMagnitude[(size_t) k];
        fftData[(size_t) k] = { magnitude * std::cos (phase), magnitude * std::sin (phase) };
    }

    for (int k = halfSize + 1; k < fftSize; ++k)
        fftData[(size_t) k] = std::conj (fftData[(size_t) (fftSize - k)]);
}

void PhaseVocoder::overlapAdd() noexcept
{
    const auto gain = 2.0f / (float) overlap;

    for (int n = 0; n < fftSize; ++n)
        outputAccum[(size_t) n] += window[(size_t) n] * transformed[(size_t) n].real() * gain;
}
