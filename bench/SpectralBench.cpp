// The spectral engine: one vocoder frame, the octave stack with every voice on, and the
// worst host block, in which all four vocoders complete a frame together.

#include "Engines.h"
#include "VocoderProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace
{
constexpr double rate = 48000.0;

std::vector<float> noise (size_t n)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> v (n);
    std::generate (v.begin(), v.end(), [&] { return uniform (generator); });
    return v;
}

const OctaveLevels allVoices { 0.8f, 0.5f, 0.6f, 0.5f, 0.4f };
} // namespace

static void processFrame (benchmark::State& state)
{
    PhaseVocoder v;
    v.prepare (rate);
    v.setPitchRatio (0.25f);
    const auto input = noise (2048);

    for (auto _ : state)
    {
        VocoderProbe::processFrame (v, input);
        benchmark::DoNotOptimize (VocoderProbe::outputFrame (v).data());
    }
}
BENCHMARK (processFrame);

// CPU per second of audio: items are samples, so items/s over 48000 is the real-time
// factor and 100 x 48000 / (items/s) the share of one core.
template <typename Engine>
static void octaveStackAllVoices (benchmark::State& state)
{
    Engine engine;
    engine.prepare (rate);
    const auto block = (int) state.range (0);
    const auto input = noise (48000);
    std::vector<float> out ((size_t) block);
    size_t position = 0;

    for (auto _ : state)
    {
        if (position + (size_t) block > input.size())
            position = 0;

        engine.process (input.data() + position, out.data(), block, allVoices);
        benchmark::DoNotOptimize (out.data());
        position += (size_t) block;
    }

    state.SetItemsProcessed (state.iterations() * block);
    state.counters["core_%"] = benchmark::Counter ((double) block / (rate * 100.0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["target_core_%"] = 0.7;
}

template <size_t... engine>
int registerOctaveStacks (std::index_sequence<engine...>)
{
    (benchmark::RegisterBenchmark (("octaveStackAllVoices/" + std::string (octaveEngines[engine].name)).c_str(),
                                   octaveStackAllVoices<std::tuple_element_t<engine, OctaveEngineTypes>>)
         ->Arg (64)
         ->Arg (512),
     ...);
    return 0;
}

static const int octaveStacksRegistered = registerOctaveStacks (std::make_index_sequence<octaveEngines.size()>());

// The 64-sample block in which every vocoder completes a frame.
static void worstBlock64 (benchmark::State& state)
{
    OctaveEngine engine;
    engine.prepare (rate);
    const auto input = noise (512);
    std::vector<float> out (512);

    for (auto _ : state)
    {
        state.PauseTiming();
        engine.process (input.data(), out.data(), 448, allVoices); // every writePos now 64 short of a frame
        state.ResumeTiming();

        engine.process (input.data() + 448, out.data(), 64, allVoices);
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (worstBlock64)->Unit (benchmark::kMicrosecond);
