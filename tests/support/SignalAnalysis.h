#pragma once

#include <juce_dsp/juce_dsp.h>

#include <limits>
#include <vector>

/** Measurements on rendered signals, for checks that cannot pass by accident. */
namespace analysis
{
/** Frequency of the strongest partial, from a Hann-windowed spectrum of the whole span
    (zero-padded to a power of two) with Gaussian interpolation of the peak. */
double dominantFrequency (const float* samples, int n, double sampleRate, double lowestHz = 20.0);

/** Magnitude spectrum (Hann window, zero-padded to 2^order); bin k is k x rate / 2^order. */
std::vector<double> magnitudeSpectrum (const float* samples, int n, int order);

/** The frequency of a spectrum's strongest bin from lowHz up to highHz (or the top),
    refined by a parabola through the log magnitude of that bin and its neighbours. */
double peakFrequency (const std::vector<double>& spectrum, double binHz, double lowHz,
                      double highHz = std::numeric_limits<double>::infinity());

/** Energy within +-halfWidthHz of centreHz over the energy elsewhere within
    +-neighbourhoodHz, in dB: how much of a line's neighbourhood is the line itself. */
double purityDb (const float* samples, int n, double sampleRate, double centreHz, double halfWidthHz, double neighbourhoodHz);

double rms (const float* samples, int n);

/** Interval from a to b in cents. */
double cents (double a, double b);
} // namespace analysis
