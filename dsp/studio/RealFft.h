#pragma once

#include "dsp/maths/AlignedBuffer.h"

#include <complex>
#include <memory>

/** A transform of real frames of N = 2^order samples: forward gives bins 0..N/2, inverse
    takes those bins back to N samples without dividing by N (the caller folds that into
    its own gain). Frames and spectra must be AlignedBuffers.

    The engine is chosen when the project is configured, one source file each:
    RealFftFftw.cpp (FFTW's real-input plans, the default) or RealFftJuce.cpp
    (juce::dsp::FFT's real-only transforms). */
class RealFft
{
public:
    RealFft();
    ~RealFft();
    RealFft (RealFft&&) noexcept;
    RealFft& operator= (RealFft&&) noexcept;

    /** Builds the transform; not for the audio thread. */
    void prepare (int order);

    void forward (const float* frame, std::complex<float>* bins) noexcept;

    /** Destroys the bins. */
    void inverse (std::complex<float>* bins, float* frame) noexcept;

    /** The engine behind it, for the benchmarks' report. */
    static const char* engineName() noexcept;

private:
    struct Engine; // what the chosen engine keeps
    std::unique_ptr<Engine> engine;
};
