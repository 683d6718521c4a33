/*
 * Builds test signals (a bright, slightly inharmonic string, sums of harmonic notes, and a
 * Karplus-Strong pluck that can be plucked again) and measures renders of them. Each generator
 * writes its note into a buffer after fixed leading silence, so the measuring functions can cut
 * fixed windows relative to noteStartSeconds or pluckStartSeconds. measureVoice builds an envelope
 * by smoothing analyticMagnitude with movingAverage, then reads the steady level and onset from
 * it, and reads pitch and purity from a Spectrum of the steady part. measureTone compares energy
 * around shifted partials in a render with energy around the original partials in its input, using
 * two Spectrum objects over the same window. foreignPitchesDb compares spectral peaks at multiples
 * of the pitch with the peak at the voice's own fundamental.
 */
#include "VoiceMeasures.h"

#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace voicemeasures
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
using Complex = juce::dsp::Complex<float>;

// Returns the smallest order with 2^order >= n: n = 5 gives 3 (8 >= 5), n = 8 gives 3, and n = 0
// or 1 gives 0.
int orderFor (size_t n)
{
    int order = 0;
    while (((size_t) 1 << order) < n)
        ++order;
    return order;
}

// |analytic signal|: the spectrum's negative frequencies removed, the positive doubled.
std::vector<double> analyticMagnitude (const std::vector<float>& signal)
{
    // The signal is zero-padded up to the next power of two. For example, 1.5 s at 48 kHz is 72000
    // samples, which is padded to 131072 (order 17).
    const auto order = orderFor (signal.size());
    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<Complex> time (size), spectrum (size);
    for (size_t i = 0; i < signal.size(); ++i)
        time[i] = signal[i];

    fft.perform (time.data(), spectrum.data(), false);
    // Bin 0 (DC) and bin size / 2 are left as they are, and only the bins strictly between them
    // are doubled. The inverse of this one-sided spectrum is the analytic signal, whose magnitude
    // is the envelope.
    for (size_t k = 1; k < size / 2; ++k)
        spectrum[k] *= 2.0f;
    for (size_t k = size / 2 + 1; k < size; ++k)
        spectrum[k] = 0.0f;
    fft.perform (spectrum.data(), time.data(), true); // JUCE scales the inverse by 1 / size

    // Only the first signal.size() samples are kept, so the padded tail after the signal is
    // discarded.
    std::vector<double> magnitude (signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        magnitude[i] = std::abs (time[i]);
    return magnitude;
}

// Averages a window of `length` samples around each index in linear time, using a prefix sum. Near
// either end the window is clipped and the divisor shrinks to match. For example, length 4 gives
// before 2 and after 1, so index i averages i-2 to i+1, while index 0 averages only indices 0 and
// 1 and divides by 2.
std::vector<double> movingAverage (const std::vector<double>& values, int length)
{
    // A length below 1 is treated as 1, which returns the values unchanged.
    length = std::max (1, length);
    const auto before = length / 2, after = length - 1 - before;
    const auto count = (long) values.size();
    // prefix[i] holds the sum of the first i values, so the sum over first..last is prefix[last +
    // 1] - prefix[first].
    std::vector<double> prefix (values.size() + 1, 0.0);
    for (long i = 0; i < count; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + values[(size_t) i];

    std::vector<double> averaged (values.size());
    for (long i = 0; i < count; ++i)
    {
        const auto first = std::max (0L, i - before), last = std::min (count - 1, i + after);
        averaged[(size_t) i] = (prefix[(size_t) last + 1] - prefix[(size_t) first]) / (double) (last - first + 1);
    }
    return averaged;
}

// Holds the magnitude spectrum of `count` samples starting at `first`, computed by
// analysis::magnitudeSpectrum at order spectrumOrder. binHz is sampleRate / 2^20, about 0.0458 Hz
// at 48 kHz. Callers must keep first + count within the signal.
struct Spectrum
{
    Spectrum (const std::vector<float>& signal, double sampleRate, long first, long count)
        : magnitude (analysis::magnitudeSpectrum (signal.data() + first, (int) count, spectrumOrder)),
          binHz (sampleRate / (double) (1 << spectrumOrder))
    {
    }

    double peakFrequency (double lowHz, double highHz) const { return analysis::peakFrequency (magnitude, binHz, lowHz, highHz); }

    /** The energy within halfWidthHz of a frequency. */
    double energyAround (double hz, double halfWidthHz = 4.0) const
    {
        double sum = 0.0;
        // first is the lowest bin at or above hz - halfWidthHz, clamped at 0, and last is the
        // highest bin at or below hz + halfWidthHz, clamped to the last bin. At 48 kHz, an 8 Hz
        // span covers about 175 bins.
        const auto first = (size_t) std::max (0.0, std::ceil ((hz - halfWidthHz) / binHz));
        const auto last = std::min (magnitude.size() - 1, (size_t) std::floor ((hz + halfWidthHz) / binHz));
        for (auto k = first; k <= last; ++k)
            sum += magnitude[k] * magnitude[k];
        return sum;
    }

    /** The energy within halfWidthHz of the given lines over everything else from
        lowestHz up, in dB. */
    double purityAroundDb (const std::vector<double>& lines, double halfWidthHz = 4.0, double lowestHz = 0.0) const
    {
        // Each bin is marked at most once, so when the windows of two lines overlap, their shared
        // energy is not counted twice as inside.
        std::vector<bool> wanted (magnitude.size(), false);
        for (const auto hz : lines)
        {
            const auto first = (size_t) std::max (0.0, std::ceil ((hz - halfWidthHz) / binHz));
            const auto last = std::min (magnitude.size() - 1, (size_t) std::floor ((hz + halfWidthHz) / binHz));
            for (auto k = first; k <= last; ++k)
                wanted[k] = true;
        }

        double inside = 0.0, outside = 0.0;
        // Bins below lowestHz count neither inside nor outside. Every bin from there up goes to
        // exactly one of the two sums.
        for (size_t k = (size_t) std::ceil (lowestHz / binHz); k < magnitude.size(); ++k)
            (wanted[k] ? inside : outside) += magnitude[k] * magnitude[k];
        // outside is floored at 1e-300, so a spectrum with nothing outside the lines gives a large
        // finite figure instead of a division by zero.
        return 10.0 * std::log10 (inside / std::max (outside, 1e-300));
    }

    /** The energy within halfWidthHz of every harmonic of the fundamentals, over the rest. */
    double purityDb (const std::vector<double>& fundamentals, double halfWidthHz = 4.0) const
    {
        std::vector<double> harmonics;
        // This is the frequency of the last bin.
        const auto nyquist = binHz * (double) (magnitude.size() - 1);
        // A harmonic is kept while the lower edge of its window lies below the last bin, so one
        // just above it still counts. With f0 = 1000 Hz and a last bin at 24000 Hz, harmonics 1000
        // to 24000 are kept (24 of them). f0 must be positive, or the inner loop never ends.
        for (const auto f0 : fundamentals)
            for (auto harmonic = f0; harmonic - halfWidthHz < nyquist; harmonic += f0)
                harmonics.push_back (harmonic);
        // lowestHz keeps its default of 0 here, so every bin counts toward the ratio.
        return purityAroundDb (harmonics, halfWidthHz);
    }

    static constexpr int spectrumOrder = 20;
    std::vector<double> magnitude;
    double binHz;
};
// A 1.2 s note normalised to a 0.25 peak, after noteStartSeconds of silence, 1.5 s in all.
std::vector<float> placed (const std::vector<double>& note, double sampleRate)
{
    // Each sample is later scaled by 0.25 / largest, so the loudest sample of the note lands at
    // exactly ±0.25.
    double largest = 0.0;
    for (const auto value : note)
        largest = std::max (largest, std::abs (value));

    // At 48 kHz the note starts at sample 4800 in a 72000-sample buffer. A 1.2 s note (57600
    // samples) ends at 62400, leaving 0.2 s of silence after it. The note must fit after start.
    const auto start = (size_t) std::lround (noteStartSeconds * sampleRate);
    std::vector<float> signal ((size_t) std::lround (1.5 * sampleRate), 0.0f);
    for (size_t i = 0; i < note.size(); ++i)
        signal[start + i] = (float) (note[i] * 0.25 / largest);
    return signal;
}
} // namespace

// Each partial is stretched upward as h grows. Generation stops at the first partial at or above
// 16 kHz, which relies on f0 being positive. For example, f0 = 110 and h = 10 gives 1100 ·
// sqrt(1.002) ≈ 1101.1 Hz.
std::vector<double> brightStringPartials (double f0)
{
    constexpr double inharmonicity = 2.0e-5, highestHz = 16000.0;
    std::vector<double> partials;
    for (int h = 1;; ++h)
    {
        const auto hz = h * f0 * std::sqrt (1.0 + inharmonicity * h * h);
        if (hz >= highestHz)
            return partials;
        partials.push_back (hz);
    }
}

std::vector<float> brightString (double f0, double sampleRate)
{
    const auto length = (size_t) std::lround (1.2 * sampleRate);
    std::vector<double> note (length, 0.0);
    const auto partials = brightStringPartials (f0);

    for (size_t p = 0; p < partials.size(); ++p)
    {
        // h counts from 1, matching the numbering in brightStringPartials.
        const auto h = (double) (p + 1);
        // w is the partial's phase step per sample in radians, and the starting phase grows with h
        // squared.
        const auto w = 2.0 * pi * partials[p] / sampleRate, phase = 0.7 * h * h;
        for (size_t i = 0; i < length; ++i)
            note[i] += std::sin (w * (double) i + phase) / h;
    }

    return placed (note, sampleRate);
}

// Keeps the entry with the largest magnitude but returns it with its sign, so entries of +3 and -5
// give -5. On ties the earlier band wins, and an empty list gives 0.
double ToneFigures::worstBalanceDb() const
{
    double worst = 0.0;
    for (const auto& [band, db] : balanceDb)
        worst = std::abs (db) > std::abs (worst) ? db : worst;
    return worst;
}

ToneFigures measureTone (const std::vector<float>& render, const std::vector<float>& input, double sampleRate, double f0, double ratio)
{
    // Both spectra use the same window, 0.5 s to 1.1 s after the note starts; at 48 kHz that is
    // samples 28800 to 57599. This is why the render must be aligned with the input.
    const auto noteStart = std::lround (noteStartSeconds * sampleRate);
    const auto from = noteStart + std::lround (0.5 * sampleRate), count = std::lround (0.6 * sampleRate);
    const Spectrum out (render, sampleRate, from, count), in (input, sampleRate, from, count);
    const auto partials = brightStringPartials (f0);

    // shifted[p] is partial p moved by the voice's ratio, so ratio 2 sends 1101.1 Hz to 2202.2 Hz.
    std::vector<double> shifted;
    for (const auto hz : partials)
        shifted.push_back (ratio * hz);

    ToneFigures figures;
    double reference = 0.0;
    // The bands have low edges 125, 250, …, 8000 Hz. A partial is placed in a band by its shifted
    // frequency, but its input energy is taken at its unshifted frequency, so each band compares
    // the same partials before and after the shift.
    for (double low = 125.0; low < 16000.0; low *= 2.0)
    {
        double outEnergy = 0.0, inEnergy = 0.0;
        for (size_t p = 0; p < partials.size(); ++p)
            if (shifted[p] >= low && shifted[p] < 2.0 * low)
            {
                outEnergy += out.energyAround (shifted[p]);
                inEnergy += in.energyAround (partials[p]);
            }

        if (inEnergy <= 0.0)
            continue; // no shifted partials here

        // outEnergy is floored, so a band that the voice silences still gives a finite, very
        // negative figure.
        const auto db = 10.0 * std::log10 (std::max (outEnergy, 1e-300) / inEnergy);
        // The first band kept becomes the reference, so its own entry is always 0 dB.
        if (figures.balanceDb.empty())
            reference = db;
        figures.balanceDb.emplace_back (low, db - reference);
    }

    // Purity counts only bins from 20 Hz up, with 4 Hz windows around every shifted partial.
    figures.purityDb = out.purityAroundDb (shifted, 4.0, 20.0);
    return figures;
}

std::vector<float> harmonicNotes (const std::vector<double>& fundamentals, int maxPartials, double sampleRate)
{
    const auto length = (size_t) std::lround (1.2 * sampleRate);
    std::vector<double> note (length, 0.0);

    for (const auto f0 : fundamentals)
        for (int h = 1; h <= maxPartials && h * f0 < 23000.0; ++h)
        {
            // The amplitudes are 0.8 for h = 1, 0.32 for h = 2 and about 0.171 for h = 3. All
            // partials start at phase zero.
            const auto amplitude = std::pow (0.8, h) / h;
            for (size_t i = 0; i < length; ++i)
                note[i] += amplitude * std::sin (2.0 * pi * h * f0 * (double) i / sampleRate);
        }

    return placed (note, sampleRate);
}

VoiceFigures measureVoice (const std::vector<float>& render, double sampleRate, double voiceHz, const std::vector<double>& voiceFundamentals)
{
    const auto noteStart = std::lround (noteStartSeconds * sampleRate);
    // The smoothing window is one period of the voice, for example round(48000 / 220) = 218
    // samples.
    const auto envelope = movingAverage (analyticMagnitude (render), (int) std::lround (sampleRate / voiceHz));

    // The window runs from 0.6 s to 1.1 s after the note starts and is clipped at the end of the
    // envelope. nth_element reorders only this copy. For an even size it picks the upper of the
    // two middle values; for example, 24000 samples gives index 12000.
    std::vector<double> steadyPart (envelope.begin() + noteStart + std::lround (0.6 * sampleRate),
                                    envelope.begin() + std::min ((long) envelope.size(), noteStart + std::lround (1.1 * sampleRate)));
    std::nth_element (steadyPart.begin(), steadyPart.begin() + (long) steadyPart.size() / 2, steadyPart.end());
    const auto steady = steadyPart[steadyPart.size() / 2];

    // Onset stays at -1 if the envelope never reaches half the steady level, which is then
    // reported as -1000 ms.
    auto onset = -1.0;
    for (auto i = (size_t) noteStart; i < envelope.size() && onset < 0.0; ++i)
        if (envelope[i] >= 0.5 * steady)
            onset = (double) ((long) i - noteStart) / sampleRate;

    const Spectrum spectrum (render, sampleRate, noteStart + std::lround (0.5 * sampleRate), std::lround (0.6 * sampleRate));
    // The peak search spans a factor of 1.5 either side of voiceHz. The cents figure is 1200 ·
    // log2(pitch / voiceHz), so a peak at 441 Hz for a 440 Hz voice gives about +3.93 cents.
    const auto pitch = spectrum.peakFrequency (voiceHz / 1.5, voiceHz * 1.5);
    return { onset * 1000.0, steady, 1200.0 * std::log2 (pitch / voiceHz), spectrum.purityDb (voiceFundamentals) };
}
namespace
{
// The pluck's delay in whole samples: its pitch is sampleRate / (period + 0.5).
long pluckPeriod (double f0, double sampleRate) { return std::lround (sampleRate / f0 - 0.5); }
} // namespace

std::vector<float> pluckedString (double f0, double sampleRate)
{
    // One pluck makes the spacing irrelevant, and the length is (0.5 · 1 + 1) s = 1.5 s.
    return repluckedString (f0, sampleRate, 1, 0.5);
}

std::vector<float> repluckedString (double f0, double sampleRate, int plucks, double apartSeconds)
{
    // For f0 = 110 Hz at 48 kHz, the period is round(435.86) = 436 samples, so the pitch is 48000
    // / 436.5 ≈ 109.97 Hz.
    const auto period = (size_t) pluckPeriod (f0, sampleRate);
    // The length covers the plucks' span plus 1 s, so three plucks 0.5 s apart give 2.5 s.
    const auto length = (size_t) std::lround ((apartSeconds * plucks + 1.0) * sampleRate);
    std::vector<double> excitation (length, 0.0), y (length, 0.0);
    // The fixed seed makes every call identical. The generator is not reseeded between plucks, so
    // each burst gets different noise.
    std::mt19937 random (1729);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    for (int k = 0; k < plucks; ++k)
    {
        // Each burst is written into excitation, kept apart from y, so the recurrence adds it on
        // top of whatever the loop is still ringing with. The burst is clipped at the buffer's
        // end.
        const auto at = (size_t) std::lround (k * apartSeconds * sampleRate);
        for (size_t n = at; n < std::min (at + period, length); ++n)
            excitation[n] = uniform (random);
    }
    // Averaging two adjacent delayed samples adds half a sample of delay, which gives the pitch
    // sampleRate / (N + 0.5). The factor 0.996 makes each trip round the loop decay. Samples
    // before the start read as zero.
    for (size_t n = 0; n < length; ++n)
        y[n] = excitation[n] + (n >= period ? 0.996 * (y[n - period] + (n >= period + 1 ? y[n - period - 1] : 0.0)) / 2.0 : 0.0);

    double peak = 0.0;
    for (const auto v : y)
        peak = std::max (peak, std::abs (v));

    // The leading silence is 14400 samples at 48 kHz. The peak is taken over the whole string, so
    // the loudest sample lands at ±0.5.
    const auto silence = (size_t) std::lround (pluckStartSeconds * sampleRate);
    std::vector<float> pluck (silence + length, 0.0f);
    for (size_t n = 0; n < length; ++n)
        pluck[silence + n] = (float) (0.5 * y[n] / peak);
    return pluck;
}

double pluckPitch (double f0, double sampleRate)
{
    // This uses the same rounding as repluckedString, so it reports the pitch that the pluck
    // actually has.
    return sampleRate / ((double) pluckPeriod (f0, sampleRate) + 0.5);
}

double foreignPitchesDb (const std::vector<float>& render, double sampleRate, double p, double ratio, double fromSeconds, double toSeconds)
{
    constexpr int order = 16; // 65536 points
    // The window must lie within the render: it starts fromSeconds after the pluck and runs for
    // toSeconds - fromSeconds.
    const auto first = (long) std::lround ((pluckStartSeconds + fromSeconds) * sampleRate);
    const auto count = (long) std::lround ((toSeconds - fromSeconds) * sampleRate);
    const auto spectrum = analysis::magnitudeSpectrum (render.data() + first, (int) count, order);
    // The bin spacing is about 0.732 Hz at 48 kHz.
    const auto binHz = sampleRate / (double) (1 << order);

    // Returns the largest magnitude within 3 bins of hz (about ±2.2 Hz at 48 kHz), clamped to the
    // spectrum's ends.
    auto highestNear = [&] (double hz)
    {
        const auto centre = (long) std::lround (hz / binHz);
        double highest = 0.0;
        for (auto k = std::max (0L, centre - 3); k <= std::min ((long) spectrum.size() - 1, centre + 3); ++k)
            highest = std::max (highest, spectrum[(size_t) k]);
        return highest;
    };

    // The multiples of p below 3p that a shift by `ratio` does not hold.
    double foreign = 0.0;
    // A multiple is foreign when ratio does not divide it: ratio 2 gives 1 and 3, and ratio 4
    // gives 1, 2 and 3.
    for (int multiple = 1; multiple <= 3; ++multiple)
        if (std::fmod ((double) multiple, ratio) != 0.0)
            foreign = std::max (foreign, highestNear (multiple * p));

    // This is an amplitude ratio, so the factor is 20. A foreign peak at 1% of the voice's
    // fundamental gives -40 dB. The 1e-30 terms keep the log finite, and an all-silent spectrum
    // gives 0 dB.
    return 20.0 * std::log10 ((foreign + 1.0e-30) / (highestNear (ratio * p) + 1.0e-30));
}
} // namespace voicemeasures
