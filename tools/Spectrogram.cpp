/*
 * Renders a signal as a spectrogram image. spectrumColumns mixes all channels to mono and takes
 * one Hann-windowed FFT per plot column, returning dB spectra and their loudest value.
 * drawSpectrogram then maps each pixel row to a log-spaced frequency, interpolates between the two
 * nearest bins, measures the result against the loudest value and colours it with heat. drawAxes
 * draws the frame, ticks, labels and title last, over the margins.
 */
#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
// The demo page shows the picture 600 pixels wide; it is drawn at twice that, so that it
// stays sharp on dense screens, with text sized for the size it is shown at.
constexpr int scale = 2;
constexpr int plotWidth = 540 * scale, plotHeight = 210 * scale;
constexpr int left = 46 * scale, top = 26 * scale, right = 14 * scale, bottom = 34 * scale;
constexpr float labelHeight = 12.0f * scale, titleHeight = 15.0f * scale;
constexpr double lowestHz = 40.0, highestHz = 16000.0, floorDb = -90.0;

// Dark blue through purple and orange to pale yellow.
juce::Colour heat (double level)
{
    const juce::Colour stops[] = { juce::Colour (0xff000004), juce::Colour (0xff2c105c), juce::Colour (0xff711f81), juce::Colour (0xffb63679),
                                   juce::Colour (0xffee605e), juce::Colour (0xfffdae78), juce::Colour (0xfffcfdbf) };
    // The level is clamped to 0..1 and spread over the six gaps between the seven stops. The index
    // is capped at 5, so a level of 1.0 gives stop 5 blended fully into stop 6 instead of reading
    // past the array. For example, 0.5 gives position 3.0 and exactly stop 3.
    const auto position = juce::jlimit (0.0, 1.0, level) * 6.0;
    const auto index = juce::jmin (5, (int) position);
    return stops[index].interpolatedWith (stops[index + 1], (float) (position - index));
}

// 1 << 12 gives 4096-sample frames, and so 2048 usable bins.
constexpr int fftOrder = 12, fftSize = 1 << fftOrder;

// One spectrum per plot column, in dB, of the signal's channels summed; and the loudest
// value of them all.
std::vector<std::vector<float>> spectrumColumns (const juce::AudioBuffer<float>& signal, float& loudest)
{
    const auto n = signal.getNumSamples();

    std::vector<float> mono ((size_t) n, 0.0f);
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        juce::FloatVectorOperations::add (mono.data(), signal.getReadPointer (ch), n);

    std::vector<float> window ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize));

    juce::dsp::FFT fft (fftOrder);
    std::vector<std::vector<float>> columns ((size_t) plotWidth);
    // JUCE's frequency-only transform works in place on a buffer twice the FFT size.
    std::vector<float> frame ((size_t) fftSize * 2);
    // This start is below any reachable value, since the 1e-9 offset keeps every bin at or above
    // -180 dB. The first bin therefore always replaces it.
    loudest = -1000.0f;

    for (int x = 0; x < plotWidth; ++x)
    {
        // Frame centres are spread evenly over the signal. For example, with n = 48000, column 540
        // centres on sample 24000. Frames near either end hang past the signal and are zero-padded
        // by the bounds check below.
        const auto centre = (int) ((double) x / plotWidth * n);
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
        {
            const auto s = centre - fftSize / 2 + i;
            if (s >= 0 && s < n)
                frame[(size_t) i] = mono[(size_t) s] * window[(size_t) i];
        }

        // Passing true skips the negative frequencies; only the first fftSize / 2 magnitudes are
        // read.
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        auto& column = columns[(size_t) x];
        column.resize ((size_t) fftSize / 2);
        for (int k = 0; k < fftSize / 2; ++k)
        {
            // The small offset keeps log10 finite for silent bins.
            column[(size_t) k] = 20.0f * std::log10 (frame[(size_t) k] + 1e-9f);
            loudest = juce::jmax (loudest, column[(size_t) k]);
        }
    }

    return columns;
}

// The frequency axis (log, labelled in Hz), the time axis (seconds) and the title.
void drawAxes (juce::Graphics& g, double seconds, const juce::String& title)
{
    const auto label = (int) labelHeight;
    const auto tick = 4 * scale;
    g.setColour (juce::Colour (0xffb8c0cc));
    g.setFont (juce::Font (labelHeight));
    g.drawRect (left - scale, top - scale, plotWidth + 2 * scale, plotHeight + 2 * scale, scale);

    for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        // The mapping is logarithmic: 40 Hz lands on the bottom edge and 16 kHz on the top.
        const auto y = top + (int) ((1.0 - std::log (hz / lowestHz) / std::log (highestHz / lowestHz)) * plotHeight);
        g.fillRect (left - tick, y, tick, scale);
        g.drawText (hz >= 1000.0 ? juce::String ((int) (hz / 1000)) + "k" : juce::String ((int) hz), 0, y - label / 2, left - tick - 2 * scale,
                    label, juce::Justification::centredRight);
    }

    // One label a second, or every other second for long signals so that they never touch.
    const auto every = seconds > 12.0 ? 2 : 1;
    for (int s = 0; s <= (int) seconds; s += every)
    {
        const auto x = left + (int) (s / seconds * plotWidth);
        g.fillRect (x, top + plotHeight, scale, tick);
        g.drawText (juce::String (s), x - label * 2, top + plotHeight + tick, label * 4, label, juce::Justification::centred);
    }

    g.drawText ("time (s)", left, top + plotHeight + tick + label, plotWidth, label, juce::Justification::centred);
    g.drawText ("Hz", 2 * scale, top - label - 4 * scale, left, label, juce::Justification::left);

    g.setColour (juce::Colour (0xff5ad1c8));
    g.setFont (juce::Font (titleHeight, juce::Font::bold));
    g.drawText (title, left, 4 * scale, plotWidth, (int) titleHeight + 2 * scale, juce::Justification::left);
}
} // namespace

juce::Image drawSpectrogram (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::String& title)
{
    float loudest = 0.0f;
    const auto columns = spectrumColumns (signal, loudest);

    juce::Image image (juce::Image::RGB, left + plotWidth + right, top + plotHeight + bottom, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15161b));

    // This is the spacing between bins in Hz, for example 48000 / 4096, about 11.7 Hz.
    const auto binHz = sampleRate / fftSize;
    for (int y = 0; y < plotHeight; ++y)
    {
        // Row 0 is the highest frequency. The 0.5 samples the centre of each pixel row.
        const auto hz = lowestHz * std::pow (highestHz / lowestHz, 1.0 - (y + 0.5) / plotHeight);
        // The bin position is capped at 2046, so k + 1 never passes the last of the 2048 bins.
        // Frequencies above what the sample rate allows reuse the top bins.
        const auto bin = juce::jlimit (0.0, (double) fftSize / 2 - 2, hz / binHz);
        const auto k = (size_t) bin;
        const auto fraction = (float) (bin - (double) k);

        for (int x = 0; x < plotWidth; ++x)
        {
            const auto& column = columns[(size_t) x];
            // The result is dB relative to the loudest point, so at most 0. heat receives 1 at 0
            // dB, 0.5 at -45 dB and 0 at -90 dB; anything quieter is clamped by heat.
            const auto db = column[k] + fraction * (column[k + 1] - column[k]) - loudest;
            image.setPixelAt (left + x, top + y, heat (1.0 - db / floorDb));
        }
    }

    drawAxes (g, signal.getNumSamples() / sampleRate, title);
    return image;
}
