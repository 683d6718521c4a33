#include "RealFft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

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

struct RealFft::Engine
{
    Plans plans;
};

RealFft::RealFft() = default;
RealFft::~RealFft() = default;
RealFft::RealFft (RealFft&&) noexcept = default;
RealFft& RealFft::operator= (RealFft&&) noexcept = default;

void RealFft::prepare (int order)
{
    engine = std::make_unique<Engine> (Engine { plansFor (1 << order) });
}

void RealFft::forward (const float* frame, std::complex<float>* bins) noexcept
{
    fftwf_execute_dft_r2c (engine->plans.forward, const_cast<float*> (frame), reinterpret_cast<fftwf_complex*> (bins));
}

void RealFft::inverse (std::complex<float>* bins, float* frame) noexcept
{
    fftwf_execute_dft_c2r (engine->plans.inverse, reinterpret_cast<fftwf_complex*> (bins), frame);
}

const char* RealFft::engineName() noexcept
{
    return "FFTW 3 (static), real-input plans";
}
