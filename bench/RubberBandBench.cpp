// Tovrelin against what a user might otherwise reach for: Debian's Rubber Band library
// running four real-time pitch shifters (0.25, 0.5, 2, 4) on the same input and block
// sizes. Both are timed in the same run: Tovrelin's whole chain with every stage on (48 kHz
// stereo), and Rubber Band's octaves alone. The ratio is Rubber Band's cost over ours.

#include "Engines.h"
#include "HostHarness.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <chrono>
#include <random>

namespace
{
constexpr double rate = 48000.0;
using Stretcher = RubberBand::RubberBandStretcher;

double seconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}

void wholeChainAgainstRubberBand (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const auto finer = state.range (1) != 0;
    const auto engine = (int) state.range (2);
    constexpr int blocksPerRound = 750; // 1 s at 64, 8 s at 512

    std::mt19937 generator (1);
    std::uniform_real_distribution<float> uniform (-0.4f, 0.4f);
    std::vector<float> input ((size_t) block), output ((size_t) block * 8);

    const auto options = Stretcher::OptionProcessRealTime | Stretcher::OptionChannelsTogether
                       | (finer ? Stretcher::OptionEngineFiner : Stretcher::OptionEngineFaster);
    std::vector<std::unique_ptr<Stretcher>> shifters;
    for (const auto ratio : { 0.25, 0.5, 2.0, 4.0 })
    {
        shifters.push_back (std::make_unique<Stretcher> ((size_t) rate, 1, options, 1.0, ratio));
        shifters.back()->setMaxProcessSize ((size_t) block);
    }

    TovrelinProcessor chain;
    setEveryStageActive (chain);
    setParameter (chain, parameterIds::engine, (float) engine);
    chain.prepareToPlay (rate, block);
    juce::AudioBuffer<float> stereo (2, block);
    juce::MidiBuffer midi;

    double rubberBandSeconds = 0.0, tovrelinSeconds = 0.0;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRound; ++b)
        {
            for (auto& s : input)
                s = uniform (generator);

            auto start = std::chrono::steady_clock::now();
            for (auto& shifter : shifters)
            {
                const float* in = input.data();
                shifter->process (&in, (size_t) block, false);
                float* out = output.data();
                const auto available = std::min<int> (shifter->available(), (int) output.size());
                if (available > 0)
                    shifter->retrieve (&out, (size_t) available);
            }
            rubberBandSeconds += seconds (start);

            stereo.copyFrom (0, 0, input.data(), block);
            stereo.copyFrom (1, 0, input.data(), block);
            start = std::chrono::steady_clock::now();
            chain.processBlock (stereo, midi);
            tovrelinSeconds += seconds (start);
            benchmark::DoNotOptimize (stereo.getReadPointer (0));
        }

        state.SetIterationTime (rubberBandSeconds);
    }

    const auto audioSeconds = (double) state.iterations() * blocksPerRound * block / rate;
    state.counters["rubberband_core_%"] = 100.0 * rubberBandSeconds / audioSeconds;
    state.counters["tovrelin_chain_core_%"] = 100.0 * tovrelinSeconds / audioSeconds;
    state.counters["ratio"] = rubberBandSeconds / tovrelinSeconds;
    // The engine for playing live has to leave more room: its bound against the faster one.
    state.counters["target_ratio"] = finer ? 15.0 : (engine == leastLateEngine ? 7.5 : 7.0);
    state.counters["target_chain_core_%"] = 1.2;
    state.SetLabel (std::string (octaveEngines[(size_t) engine].name) + " against Rubber Band's " + (finer ? "finer (R3)" : "faster (R2)") + " engine");
}
} // namespace

BENCHMARK (wholeChainAgainstRubberBand)
    ->ArgsProduct ({ { 64, 256, 512 }, { 0, 1 }, benchengines::indices() })
    ->UseManualTime()
    ->Iterations (2)
    ->Unit (benchmark::kMillisecond);
