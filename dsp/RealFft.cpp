#include "RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <map>
#include <mutex>

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>

namespace
{
struct Plans
{
    fftwf_plan forward, inverse;
};

// FFTW's planner is not thread-safe, and planning once is enough: every instance in the
// process shares the plans of its size, destroyed when the process (or the plug-in
// binary) goes. Executing a plan on other arrays of the same alignment is safe from any
// thread.
class PlanCache
{
public:
    ~PlanCache()
    {
        for (auto& [size, plans] : made)
        {
            fftwf_destroy_plan (plans.forward);
            fftwf_destroy_plan (plans.inverse);
        }
    }

    Plans plansFor (int size)
    {
        const std::scoped_lock lock { planner };

        if (const auto found = made.find (size); found != made.end())
            return found->second;

        AlignedBuffer<float> frame;
        AlignedBuffer<std::complex<float>> bins;
        frame.allocate ((size_t) size);
        bins.allocate ((size_t) size / 2 + 1);

        // Estimated, not measured: a measured plan picks its algorithm by timing, so two
        // runs could round differently.
        auto* spectrum = reinterpret_cast<fftwf_complex*> (bins.get());
        const Plans plans { fftwf_plan_dft_r2c_1d (size, frame.get(), spectrum, FFTW_ESTIMATE),
                            fftwf_plan_dft_c2r_1d (size, spectrum, frame.get(), FFTW_ESTIMATE) };
        made.emplace (size, plans);
        return plans;
    }

private:
    std::mutex planner;
    std::map<int, Plans> made;
};

Plans plansFor (int size)
{
    static PlanCache cache;
    return cache.plansFor (size);
}
} // namespace
#endif

RealFft::RealFft() = default;
RealFft::~RealFft() = default;
RealFft::RealFft (RealFft&&) noexcept = default;
RealFft& RealFft::operator= (RealFft&&) noexcept = default;

void RealFft::prepare (int order)
{
    size = 1 << order;

#if JUCE_DSP_USE_STATIC_FFTW
    const auto plans = plansFor (size);
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;
#else
    fallback = std::make_unique<juce::dsp::FFT> (order);
    fallbackWork.allocate (2 * (size_t) size);
#endif
}

void RealFft::forward (const float* frame, std::complex<float>* bins) noexcept
{
#if JUCE_DSP_USE_STATIC_FFTW
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (frame), reinterpret_cast<fftwf_complex*> (bins));
#else
    auto* work = fallbackWork.get();
    std::copy (frame, frame + size, work);
    fallback->performRealOnlyForwardTransform (work, true);
    std::copy (work, work + size + 2, reinterpret_cast<float*> (bins));
#endif
}

void RealFft::inverse (std::complex<float>* bins, float* frame) noexcept
{
#if JUCE_DSP_USE_STATIC_FFTW
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (bins), frame);
#else
    auto* work = fallbackWork.get();
    std::copy (reinterpret_cast<const float*> (bins), reinterpret_cast<const float*> (bins) + size + 2, work);
    fallback->performRealOnlyInverseTransform (work);

    // JUCE divides by N; a power of two, so multiplying back is exact.
    for (int n = 0; n < size; ++n)
        frame[n] = work[n] * (float) size;
#endif
}

const char* RealFft::engineName() noexcept
{
#if JUCE_DSP_USE_STATIC_FFTW
    return "FFTW 3 (static), real-input plans";
#else
    return "juce::dsp::FFT real-only transforms";
#endif
}
