#pragma once

#include "AlignedBuffer.h"

#include <complex>
#include <memory>

namespace juce::dsp
{
class FFT;
}

/** A transform of real frames of N = 2^order samples: forward gives bins 0..N/2, inverse
    takes those bins back to N samples without dividing by N (the caller folds that into
    its own gain). FFTW's real-input plans when the build links FFTW: made once per
    process (not on the audio thread), estimated so that every run rounds alike, and
    shared by every instance. juce::dsp::FFT's real-only transforms when the build
    selects JUCE's engine.
    Frames and spectra must be AlignedBuffers. */
class RealFft
{
public:
    RealFft();
    ~RealFft();
    RealFft (RealFft&&) noexcept;
    RealFft& operator= (RealFft&&) noexcept;

    void prepare (int order);

    void forward (const float* frame, std::complex<float>* bins) noexcept;

    /** Destroys the bins. */
    void inverse (std::complex<float>* bins, float* frame) noexcept;

    /** The engine behind it, for the benchmarks' report. */
    static const char* engineName() noexcept;

private:
    int size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    std::unique_ptr<juce::dsp::FFT> fallback;
    AlignedBuffer<float> fallbackWork; // 2N floats, as juce::dsp::FFT's real-only calls need
};
