// The whole chain, rendered at a few settings and hashed: changes meant to keep the sound
// (refactoring, tidying) must keep every output sample's bits. Run with
// TOVRELIN_PRINT_GOLDEN=1 to print fresh hashes (and rewrite the stored excerpts) after a
// change that is meant to alter the output, and say why in its commit.
//
// The bits also depend on the processor: FFTW and the C library's maths pick their code
// for the CPU's vector units (a CPU without FMA rounds some sines and the transforms
// differently). The hashes hold for the CPU features they were printed on; elsewhere that
// test says so and skips. What holds on every machine: short stored excerpts of the same
// renders with the two sub-octave voices off, within excerptTolerance, and the sub-octave
// voices by pitch and spectrum. (Those two voices pick up per-bin phase offsets from
// rounding noise in near-silent merged bins, so builds that round differently differ in
// them sample by sample while sounding the same.)

#include "HostHarness.h"

#include "plugin/Voicings.h"

#include <gtest/gtest.h>

#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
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
    double rate = 48000.0;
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
juce::AudioBuffer<float> phrase (int channels, double rate)
{
    const auto length = juce::roundToInt (2.0 * rate);
    auto audio = signals::sine (length, 196.0, rate, 0.25f, channels);
    const auto fifth = signals::sine (length, 293.66, rate, 0.15f, channels);
    const auto air = signals::noise (length, 2026, 0.02f, channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        audio.addFrom (ch, 0, fifth, ch, 0, length);
        audio.addFrom (ch, 0, air, ch, 0, length);
        audio.clear (ch, juce::roundToInt (1.25 * rate), juce::roundToInt (0.25 * rate));
    }

    return audio;
}

// The settings of a case with the Live engine chosen as well.
std::function<void (HostHarness&)> live (std::function<void (HostHarness&)> settings)
{
    return [settings] (HostHarness& h)
    {
        settings (h);
        const auto row = std::find_if (octaveEngines.begin(), octaveEngines.end(), [] (const auto& e) { return juce::String (e.name) == "Live"; });
        h.set (parameterIds::engine, (float) (row - octaveEngines.begin()));
    };
}

const Golden cases[] = {
    { "defaults (Organ), stereo, 512", 2, 2, { 512 }, [] (HostHarness&) {}, 0x8574b23a1250d8a3ull },
    { "every stage on, stereo, odd blocks", 2, 2, { 64, 480, 17, 1000 }, [] (HostHarness& h) { setEveryStageActive (h); }, 0x36bc573fb334e6d3ull },
    { "Cello (Bowed) from the selector, mono in and out", 1, 1, { 256 },
      [] (HostHarness& h) { applyVoicing (h.processor(), 4); }, 0x8ab2b334b9060e31ull },
    { "Octave Bass, drive and swell, mono in, stereo out", 1, 2, { 333 },
      [] (HostHarness& h)
      {
          applyVoicing (h.processor(), 3);
          h.set (parameterIds::drive, 0.7f);
          h.set (parameterIds::attack, 0.4f);
      },
      0xc37d0b5d34edb68aull },
    // The Live engine: its voices, its bank's rates, the hand-over of its banks.
    { "Live, defaults (Organ), stereo, 512", 2, 2, { 512 }, live ([] (HostHarness&) {}), 0xce22ba687c405340ull },
    { "Live, every stage on, stereo, odd blocks, 44.1 kHz", 2, 2, { 64, 480, 17, 1000 }, live ([] (HostHarness& h) { setEveryStageActive (h); }),
      0x8ddf40e894e429bdull, 44100.0 },
    { "Live, Cello (Bowed), mono in and out, 96 kHz", 1, 1, { 256, 1, 37 }, live ([] (HostHarness& h) { applyVoicing (h.processor(), 4); }),
      0xc8808627456da25dull, 96000.0 },
    { "Live, Shimmer 12-String, the voices above loud, mono in, stereo out", 1, 2, { 128 },
      live ([] (HostHarness& h)
            {
                applyVoicing (h.processor(), 5);
                h.set (parameterIds::up, 1.0f);
                h.set (parameterIds::up2, 0.8f);
            }),
      0x4a40e289885b49e9ull },
    { "Live, Octave Bass, the voices below alone, 44.1 kHz", 2, 2, { 333 },
      live ([] (HostHarness& h)
            {
                applyVoicing (h.processor(), 3);
                h.set (parameterIds::direct, 0.0f);
                h.set (parameterIds::sub2, 1.0f);
                h.set (parameterIds::sub, 1.0f);
            }),
      0x1ea4267c9e3a1301ull, 44100.0 },
};

juce::AudioBuffer<float> render (const Golden& c, bool withSubOctaves)
{
    HostHarness host (c.inputs, c.outputs);
    c.settings (host);

    if (! withSubOctaves)
    {
        host.set (parameterIds::sub2, 0.0f);
        host.set (parameterIds::sub, 0.0f);
    }

    host.prepare (c.rate, 512);
    return host.run (phrase (juce::jmax (1, c.inputs), c.rate), c.blocks);
}

bool printing() { return std::getenv ("TOVRELIN_PRINT_GOLDEN") != nullptr; }

// Excerpts: where the chord plays, where it is ending into the gap, and in the reverb's
// tail in the gap (in samples at 48 kHz, in proportion at other rates); every output
// channel.
constexpr int excerptLength = 48;
constexpr int excerptStarts[] = { 30000, 59800, 66000 };

/** How far an excerpt sample may lie from the stored one, in full-scale units (-74 dBFS):
    the rounding of another CPU's or another FFT engine's transforms and maths, compounded
    through the chain, stays well inside it (JUCE's own FFT instead of FFTW, the largest
    seen: 7e-5), while any change to what a stage does lands far outside. */
constexpr float excerptTolerance = 2e-4f;

const std::string excerptFile = std::string (TOVRELIN_SOURCE_DIR) + "/tests/golden/excerpts.txt";
} // namespace

TEST (GoldenRender, EveryOutputSampleKeepsItsBits)
{
#if ! TOVRELIN_DEFAULT_FFT
    GTEST_SKIP() << "the hashes belong to the default FFT engine";
#endif
    const std::string recordedOn = "avx avx2 fma avx512f";

    if (printing())
        std::printf ("CPU features: %s\n", cpuFeatures().c_str());
    else if (cpuFeatures() != recordedOn)
        GTEST_SKIP() << "the hashes were printed on a CPU with " << recordedOn << ", this one has " << cpuFeatures();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto hash = hashOf (render (c, true));

        if (printing())
            std::printf ("%s: 0x%016llxull\n", c.description, (unsigned long long) hash);
        else
            EXPECT_EQ (hash, c.hash) << "0x" << std::hex << hash;
    }
}

// On any machine and with either FFT engine: the renders without the sub-octave voices,
// sample by sample within excerptTolerance of the stored excerpts.
TEST (GoldenRender, ExcerptsWithoutTheSubOctavesHoldOnEveryMachine)
{
    std::map<std::string, std::vector<float>> stored;
    std::ifstream in (excerptFile);

    for (std::string line; std::getline (in, line);)
    {
        const auto colon = line.find (": ");
        if (line.empty() || line[0] == '#' || colon == std::string::npos)
            continue;

        std::istringstream values (line.substr (colon + 2));
        auto& excerpt = stored[line.substr (0, colon)];
        for (float v; values >> v;)
            excerpt.push_back (v);
    }

    std::ostringstream fresh;
    fresh << "# Written by TOVRELIN_PRINT_GOLDEN=1 build/tests/tovrelin-tests --gtest_filter='GoldenRender*'\n"
          << "# case / channel / first sample: " << excerptLength << " output samples of the render with sub2 and sub at 0\n";
    fresh.precision (9);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto out = render (c, false);

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            for (const auto startAt48k : excerptStarts)
            {
                const auto start = (int) std::lround (startAt48k * c.rate / 48000.0);
                const auto key = std::string (c.description) + " / " + std::to_string (ch) + " / " + std::to_string (start);
                fresh << key << ":";
                for (int i = 0; i < excerptLength; ++i)
                    fresh << " " << out.getSample (ch, start + i);
                fresh << "\n";

                if (printing())
                    continue;

                const auto found = stored.find (key);
                ASSERT_NE (found, stored.end()) << key << " is not stored in " << excerptFile;
                ASSERT_EQ (found->second.size(), (size_t) excerptLength) << key;

                for (int i = 0; i < excerptLength; ++i)
                    ASSERT_NEAR (out.getSample (ch, start + i), found->second[(size_t) i], excerptTolerance) << key << ", sample " << i;
            }
        }
    }

    if (printing())
        std::ofstream (excerptFile) << fresh.str();
}

// The sub-octave voices of the whole chain, on any machine: a held note comes out an
// octave and two octaves down, clean.
TEST (GoldenRender, SubOctavesSoundTheirPitchOnEveryMachine)
{
    constexpr double rate = 48000.0, note = 196.0;

    for (const auto& [voice, ratio] : { std::pair { parameterIds::sub, 0.5 }, std::pair { parameterIds::sub2, 0.25 } })
    {
        SCOPED_TRACE (voice);
        HostHarness host (1, 1);

        for (const auto* id : { parameterIds::direct, parameterIds::sub2, parameterIds::sub, parameterIds::up, parameterIds::up2,
                                parameterIds::drive, parameterIds::body, parameterIds::ensemble, parameterIds::reverb })
            host.set (id, 0.0f);

        host.set (parameterIds::tone, 18000.0f);
        host.set (voice, 1.0f);
        host.prepare (rate, 512);

        const auto out = host.run (signals::sine (96000, note, rate, 0.3f), { 512 });
        const auto* steady = out.getReadPointer (0) + 48000;
        const auto target = note * ratio;

        EXPECT_LT (std::abs (analysis::cents (analysis::dominantFrequency (steady, 48000, rate), target)), 2.0);
        EXPECT_GT (analysis::purityDb (steady, 48000, rate, target, 3.0, target / 2.0), 25.0);
        EXPECT_GT (analysis::rms (steady, 48000), 0.1);
    }
}
