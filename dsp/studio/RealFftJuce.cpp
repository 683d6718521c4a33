/*
 * Implements RealFft over juce::dsp::FFT. prepare builds an Engine that holds the JUCE transform
 * and a 2N-float work buffer. forward and inverse copy through that buffer, so the caller's frames
 * and bins keep RealFft's layout.
 */
#include "RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

struct RealFft::Engine
{
    explicit Engine (int order) : fft (order), size (1 << order) { work.allocate (2 * (size_t) size); }

    juce::dsp::FFT fft;
    int size;
    AlignedBuffer<float> work; // 2N floats, as the real-only calls need
};

RealFft::RealFft() = default;
RealFft::~RealFft() = default;
RealFft::RealFft (RealFft&&) noexcept = default;
RealFft& RealFft::operator= (RealFft&&) noexcept = default;

void RealFft::prepare (int order)
{
    engine = std::make_unique<Engine> (order);
}

void RealFft::forward (const float* frame, std::complex<float>* bins) noexcept
{
    auto* work = engine->work.get();
    const auto size = engine->size;
    // The frame is copied in first because the real-only transform works in place in the 2N-float
    // buffer.
    std::copy (frame, frame + size, work);
    engine->fft.performRealOnlyForwardTransform (work, true);
    // Only the N/2 + 1 non-negative bins are kept: for N = 2048 that is 2050 floats, or 1025
    // complex bins.
    std::copy (work, work + size + 2, reinterpret_cast<float*> (bins));
}

void RealFft::inverse (std::complex<float>* bins, float* frame) noexcept
{
    auto* work = engine->work.get();
    const auto size = engine->size;
    std::copy (reinterpret_cast<const float*> (bins), reinterpret_cast<const float*> (bins) + size + 2, work);
    engine->fft.performRealOnlyInverseTransform (work);

    // JUCE divides by N; a power of two, so multiplying back is exact.
    for (int n = 0; n < size; ++n)
        frame[n] = work[n] * (float) size;
}

const char* RealFft::engineName() noexcept
{
    return "juce::dsp::FFT real-only transforms";
}
