// The whole chain, rendered at a few settings and hashed: changes meant to keep the sound
// (refactoring, tidying) must keep every output sample's bits. Run with
// TOVRELIN_PRINT_GOLDEN=1 to print fresh hashes after a change that is meant to alter
// the output, and say why in its commit.
//
// The bits also depend on the processor: FFTW and the C library's maths pick their code
// for the CPU's vector units (a CPU without FMA rounds some sines and the transforms
// differently). The hashes hold for the CPU features they were printed on; elsewhere the
// test says so and skips.

#include "HostHarness.h"

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace
{
struct Golden
{
    const char* description;
    int inputs, outputs;
    std::vector<int> blocks;
    std::function<void (HostHarness&)> settings;
    std::uint64_t hash;
};

// The features that change the C library's and FFTW's choice of code on x86-64.
std::string cpuFeatures()
{
#if defined(__x86_64__) && defined(__GNUC__)
    std::string features;
    auto note = [&] (bool has, const char* name)
    {
        if (has)
            features += std::string (features.empty() ? "" : " ") + name;
    };
    note (__builtin_cpu_supports ("avx"), "avx");
    note (__builtin_cpu_supports ("avx2"), "avx2");
    note (__builtin_cpu_supports ("fma"), "fma");
    note (__builtin_cpu_supports ("avx512f"), "avx512f");
    return features;
#else
    return "unknown";
#endif
}

// FNV-1a over the bits of every output sample, channel after channel.
std::uint64_t hashOf (const juce::AudioBuffer<float>& audio)
{
    std::uint64_t hash = 14695981039346656037ull;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            const auto sample = audio.getSample (ch, i);
            std::memcpy (&bits, &sample, sizeof bits);

            for (int byte = 0; byte < 4; ++byte)
                hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
        }

    return hash;
}

// Two seconds of a chord with a little noise and a silent gap, so that the gate, the
// envelopes and every tail take part.
juce::AudioBuffer<float> phrase (int channels)
{
    constexpr int length = 96000;
    auto audio = signals::sine (length, 196.0, 48000.0, 0.25f, channels);
    const auto fifth = signals::sine (length, 293.66, 48000.0, 0.15f, channels);
    const auto air = signals::noise (length, 2026, 0.02f, channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        audio.addFrom (ch, 0, fifth, ch, 0, length);
        audio.addFrom (ch, 0, air, ch, 0, length);
        audio.clear (ch, 60000, 12000);
    }

    return audio;
}
} // namespace

TEST (GoldenRender, EveryOutputSampleKeepsItsBits)
{
#if ! TOVRELIN_DEFAULT_FFT
    GTEST_SKIP() << "the hashes belong to the default FFT engine";
#endif
    const bool print = std::getenv ("TOVRELIN_PRINT_GOLDEN") != nullptr;
    const std::string recordedOn = "avx avx2 fma avx512f";

    if (print)
        std::printf ("CPU features: %s\n", cpuFeatures().c_str());
    else if (cpuFeatures() != recordedOn)
        GTEST_SKIP() << "the hashes were printed on a CPU with " << recordedOn << ", this one has " << cpuFeatures();

    const Golden cases[] = {
        { "defaults (Organ), stereo, 512", 2, 2, { 512 }, [] (HostHarness&) {}, 0x8574b23a1250d8a3ull },
        { "every stage on, stereo, odd blocks", 2, 2, { 64, 480, 17, 1000 }, [] (HostHarness& h) { setEveryStageActive (h); }, 0x36bc573fb334e6d3ull },
        { "Cello (Bowed) from the selector, mono in and out", 1, 1, { 256 },
          [] (HostHarness& h) { TovrelinEditor::applyVoicing (h.processor(), 4); }, 0x8ab2b334b9060e31ull },
        { "Octave Bass, drive and swell, mono in, stereo out", 1, 2, { 333 },
          [] (HostHarness& h)
          {
              TovrelinEditor::applyVoicing (h.processor(), 3);
              h.set (parameterIds::drive, 0.7f);
              h.set (parameterIds::attack, 0.4f);
          },
          0xc37d0b5d34edb68aull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        HostHarness host (c.inputs, c.outputs);
        c.settings (host);
        host.prepare (48000.0, 512);
        const auto hash = hashOf (host.run (phrase (juce::jmax (1, c.inputs)), c.blocks));

        if (print)
            std::printf ("%s: 0x%016llxull\n", c.description, (unsigned long long) hash);
        else
            EXPECT_EQ (hash, c.hash) << "0x" << std::hex << hash;
    }
}
