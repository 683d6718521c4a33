#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr int plotWidth = 1100, plotHeight = 420;
constexpr int left = 64, top = 36, right = 20, bottom = 44;
constexpr double lowestHz = 40.0, highestHz = 16000.0, floorDb = -90.0;

// Dark blue through purple and orange to pale yellow.
juce::Colour heat (double level)
{
    const juce::Colour stops[] = { juce::Colour (0xff000004), juce::Colour (0xff2c105c), juce::Colour (0xff711f81), juce::Colour (0xffb63679),
                                   juce::Colour (0xffee605e), juce::Colour (0xfffdae78), juce::Colour (0xfffcfdbf) };
    const auto position = juce::jlimit (0.0, 1.0, level) * 6.0;
    const auto index = juce::jmin (5, (int) position);
    return stops[index].interpolatedWith (stops[index + 1], (float) (position - index));
}
} // namespace

juce::Image drawSpectrogram (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::String& title)
{
    constexpr int order = 12, size = 1 << order;
    const auto n = signal.getNumSamples();

    std::vector<float> mono ((size_t) n, 0.0f);
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        juce::FloatVectorOperations::add (mono.data(), signal.getReadPointer (ch), n);

    std::vector<float> window ((size_t) size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));

    // One spectrum per plot column, in dB.
    juce::dsp::FFT fft (order);
    std::vector<std::vector<float>> columns ((size_t) plotWidth);
    std::vector<float> frame ((size_t) size * 2);
    float loudest = -1000.0f;

    for (int x = 0; x < plotWidth; ++x)
    {
        const auto centre = (int) ((double) x / plotWidth * n);
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const auto s = centre - size / 2 + i;
            if (s >= 0 && s < n)
                frame[(size_t) i] = mono[(size_t) s] * window[(size_t) i];
        }

        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        auto& column = columns[(size_t) x];
        column.resize ((size_t) size / 2);
        for (int k = 0; k < size / 2; ++k)
        {
            column[(size_t) k] = 20.0f * std::log10 (frame[(size_t) k] + 1e-9f);
            loudest = juce::jmax (loudest, column[(size_t) k]);
        }
    }

    juce::Image image (juce::Image::RGB, left + plotWidth + right, top + plotHeight + bottom, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15161b));

    const auto binHz = sampleRate / size;
    for (int y = 0; y < plotHeight; ++y)
    {
        const auto hz = lowestHz * std::pow (highestHz / lowestHz, 1.0 - (y + 0.5) / plotHeight);
        const auto bin = juce::jlimit (0.0, (double) size / 2 - 2, hz / binHz);
        const auto k = (size_t) bin;
        const auto fraction = (float) (bin - (double) k);

        for (int x = 0; x < plotWidth; ++x)
        {
            const auto& column = columns[(size_t) x];
            const auto db = column[k] + fraction * (column[k + 1] - column[k]) - loudest;
            image.setPixelAt (left + x, top + y, heat (1.0 - db / floorDb));
        }
    }

    // Axes.
    g.setColour (juce::Colour (0xffb8c0cc));
    g.setFont (juce::Font (12.0f));
    g.drawRect (left - 1, top - 1, plotWidth + 2, plotHeight + 2);

    for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        const auto y = top + (int) ((1.0 - std::log (hz / lowestHz) / std::log (highestHz / lowestHz)) * plotHeight);
        g.drawHorizontalLine (y, (float) left - 5, (float) left);
        g.drawText (hz >= 1000.0 ? juce::String ((int) (hz / 1000)) + "k" : juce::String ((int) hz), 0, y - 7, left - 8, 14,
                    juce::Justification::centredRight);
    }

    const auto seconds = n / sampleRate;
    for (int s = 0; s <= (int) seconds; ++s)
    {
        const auto x = left + (int) (s / seconds * plotWidth);
        g.drawVerticalLine (x, (float) (top + plotHeight), (float) (top + plotHeight + 5));
        g.drawText (juce::String (s), x - 15, top + plotHeight + 6, 30, 14, juce::Justification::centred);
    }

    g.drawText ("time (s)", left, top + plotHeight + 24, plotWidth, 16, juce::Justification::centred);
    g.drawText ("Hz", 4, top - 22, left, 16, juce::Justification::left);

    g.setColour (juce::Colour (0xff5ad1c8));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (title, left, 8, plotWidth, 22, juce::Justification::left);
    return image;
}
