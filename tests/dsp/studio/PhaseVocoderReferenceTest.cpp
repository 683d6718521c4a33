// The optimised vocoder frame against a plain one: the same steps, one bin at a time, with
// the C library's atan2, floor, sine and cosine. They may differ by float rounding only.

#include "PlainPath.h"
#include "SignalAnalysis.h"
#include "dsp/studio/PhaseVocoder.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>

namespace
{
// Both comparisons use this bound as a fraction of the plain output's peak, in time or in
// spectrum.
constexpr float tolerance = plainPathTolerance;

// A streaming phase vocoder with 2048-sample frames and a 512 hop: samples fill input from index
// 1536, each full frame is analysed, its bins are moved by the ratio, and it is resynthesised and
// overlap-added. Each frame's first 512 finished samples are played out during the next hop.
class ReferenceVocoder
{
public:
    ReferenceVocoder (double rate, float ratioToUse) : ratio (ratioToUse), binWidth ((float) (rate / 2048.0)), fft (11)
    {
        for (int n = 0; n < N; ++n)
            window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / N));
    }

    // Returns output[position - 1536], so the 512 calls after a frame read that frame's finished
    // hop in order; until the first frame they read zeros.
    float stream (float x)
    {
        input[(size_t) position] = x;
        const auto y = output[(size_t) (position - 1536)];
        if (++position == N)
        {
            position = 1536;
            frame();
        }
        return y;
    }

private:
    static constexpr int N = 2048, bins = 1025;
    // advance is the phase a bin-1 sinusoid gains over one hop: 2π·512/2048 = π/2.
    static constexpr float pi = 3.1415927f, twoPi = 6.2831855f, advance = 1.5707964f;

    void frame()
    {
        std::vector<std::complex<float>> data ((size_t) N), spectrum ((size_t) N);
        for (int n = 0; n < N; ++n)
            data[(size_t) n] = { input[(size_t) n] * window[(size_t) n], 0.0f };
        fft.perform (data.data(), spectrum.data(), false);

        std::vector<float> magnitude (bins), frequency (bins), synMagnitude (bins, 0.0f), synFrequency (bins, 0.0f), strongest (bins, -1.0f);

        for (int k = 0; k < bins; ++k)
        {
            const auto X = spectrum[(size_t) k];
            magnitude[(size_t) k] = 2.0f * std::sqrt (X.real() * X.real() + X.imag() * X.imag());
            const auto phase = std::atan2 (X.imag(), X.real());
            auto d = phase - lastPhase[(size_t) k];
            lastPhase[(size_t) k] = phase;
            // Removes bin k's expected advance and adds π so the floor below wraps the deviation
            // into [-π, π); a raw 3.5 becomes 6.64, floor gives 1, and the result is 3.5 − 2π ≈
            // −2.78.
            d = d - (float) k * advance + pi;
            const auto deviation = d - twoPi * std::floor (d / twoPi) - pi;
            // Deviation over 2π, times the overlap of 4, is the offset in bins: π/4 puts the
            // frequency half a bin above k.
            frequency[(size_t) k] = (float) k * binWidth + (deviation * 4.0f / twoPi) * binWidth;
        }

        for (int k = 0; k < bins; ++k)
        {
            // At ratio 0.5, source bins 1 and 2 land on bin 1 (0.5 and 1.0 round to 1) and bin 3
            // on bin 2; at ratio 2, sources above bin 512 pass 1024 and are dropped.
            const auto t = (int) std::round ((float) k * ratio);
            if (t > 1024)
                continue;
            synMagnitude[(size_t) t] += magnitude[(size_t) k];
            // strongest starts at −1, so a target's first source always sets its frequency, even
            // at zero magnitude; with >=, a later equal source replaces an earlier one.
            if (magnitude[(size_t) k] >= strongest[(size_t) t])
            {
                strongest[(size_t) t] = magnitude[(size_t) k];
                synFrequency[(size_t) t] = frequency[(size_t) k] * ratio;
            }
        }

        for (int k = 0; k < bins; ++k)
        {
            // A target with no source keeps synFrequency 0, so its offset is −k bins and the last
            // term, −kπ/2, cancels k·advance: its phase stays put.
            auto phase = sumPhase[(size_t) k] + (float) k * advance
                       + twoPi * ((synFrequency[(size_t) k] - (float) k * binWidth) / binWidth) / 4.0f;
            // The int cast truncates toward zero, leaving the phase within (−2π, 2π) with its sign
            // kept.
            phase -= twoPi * (float) (int) (phase / twoPi);
            sumPhase[(size_t) k] = phase;
            data[(size_t) k] = { synMagnitude[(size_t) k] * std::cos (phase), synMagnitude[(size_t) k] * std::sin (phase) };
        }

        // Indices 1025 to 2047 take the conjugates of 1023 down to 1, so the inverse transform is
        // real up to rounding.
        for (int k = bins; k < N; ++k)
            data[(size_t) k] = std::conj (data[(size_t) (N - k)]);

        fft.perform (data.data(), spectrum.data(), true);

        for (int n = 0; n < N; ++n)
            accumulator[(size_t) n] += window[(size_t) n] * spectrum[(size_t) n].real() * 0.5f;

        // Emits the finished first hop, shifts the sum left by a hop and zeros its upper half,
        // then shifts the input so the next 512 samples fill indices 1536 to 2047.
        std::copy_n (accumulator.begin(), 512, output.begin());
        std::copy (accumulator.begin() + 512, accumulator.end(), accumulator.begin());
        std::fill (accumulator.begin() + N, accumulator.end(), 0.0f);
        std::copy (input.begin() + 512, input.end(), input.begin());
    }

    float ratio, binWidth;
    juce::dsp::FFT fft;
    int position = 1536;
    std::array<float, N> window {}, input {}, output {}, lastPhase {}, sumPhase {};
    std::array<float, 2 * N> accumulator {};
};

struct Outputs
{
    std::vector<float> optimised, plain;
};

// The optimised vocoder takes the whole signal in one call, the plain one a sample at a time.
Outputs runBoth (float ratio, const std::vector<float>& signal)
{
    PhaseVocoder fast;
    fast.prepare (48000.0);
    fast.setPitchRatio (ratio);
    ReferenceVocoder plain (48000.0, ratio);

    Outputs out { std::vector<float> (signal.size()), std::vector<float> (signal.size()) };
    fast.process (signal.data(), out.optimised.data(), (int) signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        out.plain[i] = plain.stream (signal[i]);

    return out;
}

// Sample by sample, within the tolerance.
void compare (float ratio, const std::vector<float>& signal)
{
    const auto [a, b] = runBoth (ratio, signal);
    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max (peak, std::abs (b[i]));
        worst = std::max (worst, std::abs (a[i] - b[i]));
    }

    // Requires an audible output, so that the bound cannot pass on near-silence.
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (worst, tolerance * peak) << "ratio " << ratio;
}

// The sub-octave voices merge several analysis bins into one and take the strongest
// source's frequency; in the near-silent bins between partials two sources can be equal
// to within rounding, and which one wins then differs between transforms (the plain
// frame's complex FFT, the optimised one's real FFT). Those voices are compared by what
// is heard: the same spectrum, within the tolerance of its peak, and the same pitch.
void compareByEar (float ratio, const std::vector<float>& signal)
{
    const auto [a, b] = runBoth (ratio, signal);
    // Skips 8192 samples of start-up; with 48000 samples, n is min(39808, 32768) = 32768.
    constexpr int order = 15, settled = 8192;
    const auto n = std::min ((int) a.size() - settled, 1 << order);
    const auto spectrumA = analysis::magnitudeSpectrum (a.data() + settled, n, order);
    const auto spectrumB = analysis::magnitudeSpectrum (b.data() + settled, n, order);

    double peak = 0.0, worst = 0.0;
    for (size_t k = 0; k < spectrumB.size(); ++k)
    {
        peak = std::max (peak, spectrumB[k]);
        worst = std::max (worst, std::abs (spectrumA[k] - spectrumB[k]));
    }

    EXPECT_GT (peak, 0.0);
    EXPECT_LE (worst, tolerance * peak) << "ratio " << ratio;
    EXPECT_NEAR (analysis::dominantFrequency (a.data() + settled, n, 48000.0), analysis::dominantFrequency (b.data() + settled, n, 48000.0),
                 0.01);
}
} // namespace

TEST (ReferenceVocoder, OptimisedFramesMatchThePlainOnesOnRandomInput)
{
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> noise (48000);
    for (auto& s : noise)
        s = uniform (generator);

    for (const auto ratio : { 1.0f, 2.0f, 4.0f })
        compare (ratio, noise);
}

TEST (ReferenceVocoder, OptimisedFramesMatchThePlainOnesOnAChordAtEveryRatio)
{
    std::vector<float> chord (48000);
    for (size_t i = 0; i < chord.size(); ++i)
        chord[i] = 0.2f * (float) (std::sin (0.0577 * (double) i) + std::sin (0.0727 * (double) i) + std::sin (0.0864 * (double) i));

    for (const auto ratio : { 2.0f, 4.0f })
        compare (ratio, chord);

    for (const auto ratio : { 0.25f, 0.5f })
        compareByEar (ratio, chord);
}
