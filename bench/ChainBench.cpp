// The whole chain and each stage, as a player runs it: 48 kHz, stereo in and out.

#include "ChainHarness.h"
#include "Engines.h"
#include "HostHarness.h"
#include "dsp/chain/Reverb.h"
#include "dsp/chain/ToneShaping.h"
#include "plugin/Voicings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <random>

namespace
{
// The sample rate used by every benchmark here and by reportCore when it turns samples into
// seconds of audio.
constexpr double rate = 48000.0;

// The fixed seed gives the same input on every run, so results stay comparable; samples are
// uniform in ±0.4, and noise (2, 48000) is one second of stereo.
juce::AudioBuffer<float> noise (int channels, int n, unsigned seed = 1)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-0.4f, 0.4f);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, uniform (generator));
    return b;
}

// Seconds of CPU per second of audio, as a percentage of one core.
void reportCore (benchmark::State& state, int samplesPerIteration)
{
    // Items are samples, so items/s divided by 48000 is the real-time factor.
    state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    // The library multiplies an iteration-invariant rate by the iteration count, divides by
    // measured time, and kInvert takes the reciprocal, so the result is 100 × CPU seconds / audio
    // seconds. For example, 64-sample blocks at 10 µs each cover 1.333 ms of audio, giving 0.75 %.
    state.counters["core_%"] = benchmark::Counter ((double) samplesPerIteration / (rate * 100.0),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string benchmarkName (const juce::String& voicingName)
{
    // Turns a voicing name into a benchmark name: "A (b) c" loses its parentheses to give "A b c",
    // then its spaces to give "A_b_c".
    return voicingName.removeCharacters ("()").replaceCharacter (' ', '_').toStdString();
}

// Chooses how wholeBlock sets up the processor before prepareToPlay.
enum class Setting
{
    defaults,
    defaultsWithoutUp, // "Organ" with the octave-up voice turned off: one vocoder fewer
    everyStage,        // with the engine given
    voicing
};

// Every parameter is set before prepareToPlay, so the timed loop runs a fully configured processor
// from its first block. The engine index is set whatever the setting.
void wholeBlock (benchmark::State& state, Setting setting, int voicingIndex, int engine)
{
    const auto block = (int) state.range (0);
    TovrelinProcessor p;
    if (setting == Setting::everyStage)
        setEveryStageActive (p);
    setParameter (p, parameterIds::engine, (float) engine);
    if (setting == Setting::defaultsWithoutUp)
        setParameter (p, parameterIds::up, 0.0f);
    if (setting == Setting::voicing)
        applyVoicing (p, voicingIndex);
    p.prepareToPlay (rate, block);

    // One second of input, read block by block and wrapped.
    const auto input = noise (2, 48000);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        // Wraps before a block would run past the input. At 256 samples, position 47872 plus 256
        // is 48128, which is past 48000, so the 128-sample tail is never used.
        if (position + block > input.getNumSamples())
            position = 0;
        // processBlock works in place, so each iteration reloads fresh input instead of feeding
        // back its own output.
        buffer.copyFrom (0, 0, input, 0, position, block);
        buffer.copyFrom (1, 0, input, 1, position, block);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position += block;
    }

    reportCore (state, block);
}

// Times every block of 30 s of audio; the maximum and the 99th percentile are what a
// live player's buffer has to survive. The 32-sample case has all four frames in one block.
void worstBlock (benchmark::State& state, int engine)
{
    // Each iteration builds and prepares a new processor, so the first cold blocks are part of the
    // distribution; registration fixes one iteration.
    const auto block = (int) state.range (0);
    const auto input = noise (2, 48000 * 30);
    std::vector<double> micros;

    for (auto _ : state)
    {
        TovrelinProcessor p;
        setEveryStageActive (p);
        setParameter (p, parameterIds::engine, (float) engine);
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // Clearing here means the counters describe only the last iteration.
        micros.clear();

        // At 64 samples, 1,440,000 / 64 gives 22,500 timed blocks; at 32 samples it gives 45,000.
        for (int start = 0; start + block <= input.getNumSamples(); start += block)
        {
            buffer.copyFrom (0, 0, input, 0, start, block);
            buffer.copyFrom (1, 0, input, 1, start, block);
            const auto t0 = std::chrono::steady_clock::now();
            p.processBlock (buffer, midi);
            micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
        }
    }

    // Sorting lets percentiles be read by index. With 22,500 blocks, p99 is element 22,275 and the
    // median is element 11,250.
    std::sort (micros.begin(), micros.end());
    state.counters["max_us"] = micros.back();
    state.counters["p99_us"] = micros[(size_t) (micros.size() * 0.99)];
    state.counters["median_us"] = micros[micros.size() / 2];
    // The time one block has before the host needs it: 64 samples is 1.333 ms.
    state.counters["block_ms"] = block * 1000.0 / rate;
    // Targets are reported only at 64 samples, and the p99 target only for leastLateEngine.
    if (block == 64)
    {
        state.counters["target_max_us"] = 200.0;
        if (engine == leastLateEngine)
            state.counters["target_p99_us"] = 80.0; // the engine for playing live
    }
}

// The engine without latency against the one with it, block for block in one run (so that
// the machine's drift touches both alike): the whole chain, every stage on, 48 kHz stereo,
// 64-sample blocks, the same input.
void leastLateAgainstDefault (benchmark::State& state)
{
    constexpr int block = 64;
    const auto input = noise (2, 48000);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // Both processors get the same stages and block size; only the engine differs, with engine 0
    // set against leastLateEngine.
    TovrelinProcessor processors[2];
    const int engines[2] = { 0, leastLateEngine };
    for (int e = 0; e < 2; ++e)
    {
        setEveryStageActive (processors[e]);
        setParameter (processors[e], parameterIds::engine, (float) engines[e]);
        processors[e].prepareToPlay (rate, block);
    }

    double seconds[2] {};
    int position = 0;
    for (auto _ : state)
    {
        for (int e = 0; e < 2; ++e)
        {
            // Both engines read the same position within an iteration, so they process identical
            // input.
            buffer.copyFrom (0, 0, input, 0, position, block);
            buffer.copyFrom (1, 0, input, 1, position, block);
            const auto t0 = std::chrono::steady_clock::now();
            processors[e].processBlock (buffer, midi);
            seconds[e] += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        // Moves on only if the following block would still fit. Position 47872 advances to 47936
        // because 47872 + 128 is 48000; 47936 wraps to 0, so the last 64 samples are still used.
        position = position + 2 * block > input.getNumSamples() ? 0 : position + block;
    }

    // Each iteration processes one block through each engine, so audio time counts one block per
    // iteration.
    const auto audioSeconds = (double) state.iterations() * block / rate;
    state.counters[std::string (octaveEngines[(size_t) engines[0]].name) + "_core_%"] = 100.0 * seconds[0] / audioSeconds;
    state.counters[std::string (octaveEngines[(size_t) engines[1]].name) + "_core_%"] = 100.0 * seconds[1] / audioSeconds;
    // Above 1 means leastLateEngine costs more than engine 0; it is reported beside the 1.15
    // bound.
    state.counters["ratio"] = seconds[1] / seconds[0];
    state.counters["target_ratio_at_most"] = 1.15;
    state.SetLabel (std::string (octaveEngines[(size_t) engines[1]].name) + " over " + octaveEngines[(size_t) engines[0]].name);
}

// Exactly ten seconds of audio in one run, every stage on, 64-sample blocks, with either
// engine: the workload that scripts/bench counts instructions of under callgrind.
void tenSeconds (benchmark::State& state, int engine)
{
    // Each iteration runs 480,000 / 64 = 7,500 blocks.
    constexpr int block = 64;
    TovrelinProcessor p;
    setEveryStageActive (p);
    setParameter (p, parameterIds::engine, (float) engine);
    p.prepareToPlay (rate, block);
    const auto input = noise (2, 48000);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start < 10 * 48000; start += block)
        {
            // Wraps reads within the one-second input. 47936 is 749 blocks, so `at` steps 0, 64, …
            // 47872 and at + 64 never passes 48000.
            const auto at = start % (48000 - block);
            buffer.copyFrom (0, 0, input, 0, at, block);
            buffer.copyFrom (1, 0, input, 1, at, block);
            p.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // One iteration is ten seconds of audio, so core % is CPU time per ten seconds of audio, as a
    // percentage.
    reportCore (state, 10 * 48000);
    state.counters["target_core_%"] = 1.2;
}

// Times one stage on a single 512-sample mono lane that is processed in place, so each iteration
// feeds on the previous output. The envelope stays fixed at 0.3.
template <typename Stage>
void stage (benchmark::State& state, Stage&& run)
{
    constexpr int block = 512;
    auto lane = noise (1, block);
    const std::vector<float> envelope (block, 0.3f);

    for (auto _ : state)
    {
        run (lane.getWritePointer (0), envelope.data(), block);
        benchmark::DoNotOptimize (lane.getReadPointer (0));
        // Forces the lane's writes to happen each iteration rather than being merged or dropped.
        benchmark::ClobberMemory();
    }

    reportCore (state, block);
}

// Bytes the C allocator holds for the program, small blocks and mapped ones alike: what
// an instance allocates shows here whether or not the pages were touched before.
double heapBytes()
{
    // glibc's mallinfo2: uordblks is the bytes in use in ordinary heap blocks, and hblkhd is the
    // bytes in mmap-backed blocks.
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

// What one more instance costs at a sample rate: construction and prepare time (prepare
// designs the Live engine's bank for the rate), and the heap it holds.
void instances (benchmark::State& state)
{
    // Makes 64 instances per iteration so the per-instance averages are not swamped by timer
    // resolution.
    constexpr int count = 64;
    const auto sampleRate = (double) state.range (0);
    double bytes = 0.0, microseconds = 0.0;

    for (auto _ : state)
    {
        // Building the vector and reading the heap fall outside the library's timing; the
        // steady_clock span measures only construction and prepare.
        state.PauseTiming();
        std::vector<std::unique_ptr<TovrelinProcessor>> processors;
        processors.reserve (count);
        const auto before = heapBytes();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < count; ++i)
        {
            processors.push_back (std::make_unique<TovrelinProcessor>());
            processors.back()->prepareToPlay (sampleRate, 512);
        }

        microseconds += std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        // Reads the heap while all 64 instances are alive, then frees them untimed.
        bytes += heapBytes() - before;
        processors.clear();
        state.ResumeTiming();
    }

    // With Iterations (3), 192 instances in total.
    const auto made = (double) state.iterations() * count;
    state.counters["heap_MB_per_instance"] = bytes / made / (1024.0 * 1024.0);
    state.counters["target_MB"] = 2.0;
    state.counters["time_per_instance_us"] = microseconds / made;
    // Rates above 96 kHz get a 10 ms target instead of 5 ms.
    state.counters["target_us"] = sampleRate > 96000.0 ? 10000.0 : 5000.0;
}

// Runs during static initialisation, so every benchmark is registered before main calls
// RunSpecifiedBenchmarks.
const int registered = []
{
    for (const auto block : { 64, 256, 512 })
    {
        // Both Organ-default variants use engine 0 at each of the three block sizes.
        benchmark::RegisterBenchmark ("wholeBlock/Organ_defaults", wholeBlock, Setting::defaults, 0, 0)->Arg (block);
        benchmark::RegisterBenchmark ("wholeBlock/Organ_without_up", wholeBlock, Setting::defaultsWithoutUp, 0, 0)->Arg (block);
        // One every_stage benchmark per engine; engine 0's suffix is empty, so its name stays
        // plain.
        for (int engine = 0; engine < (int) octaveEngines.size(); ++engine)
            benchmark::RegisterBenchmark (("wholeBlock/every_stage" + benchengines::suffix (engine)).c_str(), wholeBlock, Setting::everyStage, 0, engine)->Arg (block);
    }

    // Every preset is measured only at 256 samples, with engine 0.
    const auto names = TovrelinProcessor::getPresetNames();
    for (int v = 0; v < names.size(); ++v)
        benchmark::RegisterBenchmark (("wholeBlock/voicing_" + benchmarkName (names[v])).c_str(), wholeBlock, Setting::voicing, v, 0)->Arg (256);

    for (int engine = 0; engine < (int) octaveEngines.size(); ++engine)
    {
        // Each case processes 30 s inside its single iteration, so one iteration is enough.
        benchmark::RegisterBenchmark (("worstBlock/every_stage" + benchengines::suffix (engine)).c_str(), worstBlock, engine)
            ->Arg (64)
            ->Arg (32)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("tenSeconds/every_stage" + benchengines::suffix (engine) + "/64").c_str(), tenSeconds, engine)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    }
    // A three-second minimum gives both engines many interleaved blocks for the ratio.
    benchmark::RegisterBenchmark ("leastLateAgainstDefault/every_stage/64", leastLateAgainstDefault)->MinTime (3.0)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("instances", instances)->Arg (48000)->Arg (192000)->Iterations (3)->Unit (benchmark::kMillisecond);
    return 0;
}();
} // namespace

static void stageDrive (benchmark::State& state)
{
    Drive drive;
    drive.prepare (rate);
    stage (state, [&] (float* x, const float*, int n) { drive.process (x, n, 0.4f); });
}
BENCHMARK (stageDrive);

static void stageBody (benchmark::State& state)
{
    FormantFilter f;
    f.prepare (rate);
    // Installs the design from voicings[1] at this rate, so the sections it defines all run.
    f.install (voicing::design (voicings[1].filters, rate));
    stage (state, [&] (float* x, const float*, int n) { f.process (x, n, 0.8f); });
}
BENCHMARK (stageBody);

static void stageTone (benchmark::State& state)
{
    ToneFilter tone;
    tone.prepare (rate);
    stage (state, [&] (float* x, const float* env, int n) { tone.process (x, env, n, 6000.0f, 0.6f); });
}
BENCHMARK (stageTone);

static void stageBreath (benchmark::State& state)
{
    BreathNoise b;
    b.prepare (rate);
    stage (state, [&] (float* x, const float* env, int n) { b.process (x, env, n, 0.4f); });
}
BENCHMARK (stageBreath);

static void stageVibrato (benchmark::State& state)
{
    Vibrato v;
    v.prepare (rate);
    stage (state, [&] (float* x, const float* env, int n) { v.process (x, env, n, 0.5f); });
}
BENCHMARK (stageVibrato);

static void stageSwell (benchmark::State& state)
{
    SwellEnvelope s;
    s.prepare (rate);
    stage (state, [&] (float* x, const float*, int n) { s.process (x, n, 0.3f); });
}
BENCHMARK (stageSwell);

static void stageEnsemble (benchmark::State& state)
{
    Ensemble e;
    e.prepare (rate);
    std::vector<float> left (512), right (512);
    // The left and right outputs go to scratch buffers; only the lane is passed to DoNotOptimize.
    stage (state, [&] (float* x, const float*, int n) { e.process (x, left.data(), right.data(), n, 0.7f); });
}
BENCHMARK (stageEnsemble);

static void stageReverb (benchmark::State& state)
{
    Reverb reverb;
    reverb.prepare (rate);
    Reverb::Parameters parameters;
    parameters.roomSize = 0.725f;
    parameters.damping = 0.45f;
    parameters.wetLevel = 0.175f;
    parameters.dryLevel = 1.0f;
    parameters.width = 1.0f;
    reverb.setParameters (parameters);
    // A second noise channel, with seed 2, serves as the reverb's right input and is overwritten
    // in place.
    auto right = noise (1, 512, 2);
    stage (state, [&] (float* x, const float*, int n) { reverb.process (x, right.getWritePointer (0), n); });
}
BENCHMARK (stageReverb);

static void stageOctaveStack (benchmark::State& state)
{
    OctaveEngine engine;
    engine.prepare (rate);
    auto input = noise (1, 512, 3);
    // Reads fixed noise (seed 3) rather than the lane and writes the stack into the lane, with all
    // five levels above zero.
    stage (state, [&] (float* x, const float*, int n) { engine.process (input.getReadPointer (0), x, n, { 0.8f, 0.5f, 0.6f, 0.5f, 0.4f }); });
}
BENCHMARK (stageOctaveStack);

// What every block costs around the stages: the mono sum, conditioning, the note
// envelope, the direct voice, the dry path and the output mix (the chain with every stage
// at rest).
static void stageFrame (benchmark::State& state)
{
    SignalChain chain;
    const ChainSettings atRest;
    // Default ChainSettings, prepared with their own engine.
    chain.prepare (rate, 512, atRest.engine);
    auto buffer = noise (2, 512, 4);
    stage (state, [&] (float*, const float*, int n) { chain.process (buffer, n, 2, 2, atRest); });
}
BENCHMARK (stageFrame);
