// tovrelin-jack-probe: the measuring end of the real-time host check.
//
//   tovrelin-jack-probe state DIR        writes an LV2 state (mix at 0) that jalv can load
//   tovrelin-jack-probe wait [CLIENT]    waits for the JACK server, and for CLIENT's ports
//   tovrelin-jack-probe measure CLIENT   feeds an impulse into CLIENT's inputs and records its
//                                        outputs through JACK, then prints the latency CLIENT
//                                        publishes and where the impulse came out
//
// Source and recorder are separate JACK clients, so the graph source -> plug-in -> recorder
// has no cycle and frame times line up exactly.

#include "plugin/PluginProcessor.h"

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
int writeState (const juce::File& folder)
{
    TovrelinProcessor processor;
    auto* mix = processor.apvts.getParameter ("mix");
    mix->setValueNotifyingHost (0.0f);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    folder.createDirectory();
    const juce::String uri = JucePlugin_LV2URI;
    const auto state = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                       "<>\n    a pset:Preset ;\n    lv2:appliesTo <" + uri + "> ;\n"
                       "    state:state [\n        <" + uri + ":StateString> \"" + block.toBase64Encoding() + "\"\n    ] .\n";
    const auto manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                          "<state.ttl>\n    a pset:Preset ;\n    lv2:appliesTo <" + uri + "> ;\n    rdfs:seeAlso <state.ttl> .\n";

    return folder.getChildFile ("state.ttl").replaceWithText (state) && folder.getChildFile ("manifest.ttl").replaceWithText (manifest) ? 0 : 1;
}

struct Source
{
    jack_port_t* port = nullptr;
    std::atomic<jack_nframes_t> impulseAt { 0 }; // frame time of the impulse, 0 until sent
    std::atomic<jack_nframes_t> startAfter { std::numeric_limits<jack_nframes_t>::max() }; // set once connected

    static int process (jack_nframes_t n, void* self)
    {
        auto& s = *static_cast<Source*> (self);
        auto* out = static_cast<float*> (jack_port_get_buffer (s.port, n));
        std::fill (out, out + n, 0.0f);

        jack_nframes_t current;
        jack_time_t time, next;
        float period;
        jack_get_cycle_times (s.client, &current, &time, &next, &period);

        if (s.impulseAt == 0 && current >= s.startAfter)
        {
            out[100] = 0.5f;
            s.impulseAt = current + 100;
        }

        return 0;
    }

    jack_client_t* client = nullptr;
};

struct Recorder
{
    static constexpr size_t channels = 2;
    std::array<jack_port_t*, channels> ports {};
    std::array<std::vector<float>, channels> samples;
    std::array<jack_nframes_t, channels> firstFrame {};
    std::atomic<bool> recording { true };
    std::array<bool, channels> heard {};      // whether a port has carried a sound
    std::atomic<size_t> channelsHeard { 0 }; // how many have
    std::atomic<bool> full { false };

    static int process (jack_nframes_t n, void* self)
    {
        auto& r = *static_cast<Recorder*> (self);
        if (! r.recording)
            return 0;

        jack_nframes_t current;
        jack_time_t time, next;
        float period;
        jack_get_cycle_times (r.client, &current, &time, &next, &period);

        for (size_t p = 0; p < channels; ++p)
        {
            auto* in = static_cast<const float*> (jack_port_get_buffer (r.ports[p], n));
            auto& x = r.samples[p];
            if (x.empty())
                r.firstFrame[p] = current;
            if (x.size() + n > x.capacity())
            {
                r.full = true;
                continue;
            }
            x.insert (x.end(), in, in + n);
            r.heard[p] = r.heard[p] || std::any_of (in, in + n, [] (float s) { return std::abs (s) > 1e-6f; });
        }
        r.channelsHeard = (size_t) std::count (r.heard.begin(), r.heard.end(), true);

        return 0;
    }

    jack_client_t* client = nullptr;
};

// Polls until `done` holds, for at most thirty seconds: a bound only a hang reaches.
template <typename Condition>
bool waitUntil (Condition&& done)
{
    for (int attempt = 0; attempt < 3000 && ! done(); ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return done();
}

// Waits up to thirty seconds (a bound only a hang reaches) for the server and, if given,
// for CLIENT's output port.
int waitFor (const char* target)
{
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        jack_status_t status;
        if (auto* client = jack_client_open ("tovrelin-wait", JackNoStartServer, &status))
        {
            const auto ready = target == nullptr || jack_port_by_name (client, (std::string (target) + ":audio_out_2").c_str()) != nullptr;
            jack_client_close (client);
            if (ready)
                return 0;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    std::printf ("timed out waiting for %s\n", target != nullptr ? target : "the JACK server");
    return 1;
}

int measure (const char* target)
{
    jack_status_t status;
    Source source;
    Recorder recorder;
    source.client = jack_client_open ("tovrelin-source", JackNoStartServer, &status);
    recorder.client = jack_client_open ("tovrelin-recorder", JackNoStartServer, &status);

    if (source.client == nullptr || recorder.client == nullptr)
    {
        std::printf ("cannot reach the JACK server\n");
        return 1;
    }

    const auto rate = jack_get_sample_rate (source.client);
    source.port = jack_port_register (source.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (size_t ch = 0; ch < Recorder::channels; ++ch)
    {
        recorder.ports[ch] = jack_port_register (recorder.client, ("in_" + std::to_string (ch + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        recorder.samples[ch].reserve (rate * 4);
    }

    jack_set_process_callback (source.client, Source::process, &source);
    jack_set_process_callback (recorder.client, Recorder::process, &recorder);
    jack_activate (recorder.client);
    jack_activate (source.client);

    const auto name = [target] (const char* port) { return std::string (target) + ":" + port; };
    for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>> {
        { "tovrelin-source:out", name ("audio_in_1") },   { "tovrelin-source:out", name ("audio_in_2") },
        { name ("audio_out_1"), "tovrelin-recorder:in_1" }, { name ("audio_out_2"), "tovrelin-recorder:in_2" },
    })
        if (jack_connect (source.client, from.c_str(), to.c_str()) != 0)
        {
            std::printf ("cannot connect %s to %s\n", from.c_str(), to.c_str());
            return 1;
        }

    // Recorded until the impulse has come out of both outputs, or the recording is full
    // (nothing came out): events, with a bound only a hang reaches.
    source.startAfter = jack_frame_time (source.client) + rate / 2;
    waitUntil ([&] { return recorder.channelsHeard == Recorder::channels || recorder.full; });
    recorder.recording = false;

    // Ask every client to report its latency again, now that the plug-in has run, and wait
    // for the plug-in's outputs to carry one.
    jack_recompute_total_latencies (source.client);

    // The latency jalv publishes on its outputs: as capture latency in current versions,
    // as playback latency in Debian's 1.6 (which also adds it to its inputs' capture
    // latency). Everything around it here adds nothing, so either is the plug-in's own.
    const auto outputLatency = [&] (jack_latency_callback_mode_t mode)
    {
        jack_latency_range_t range;
        jack_port_get_latency_range (jack_port_by_name (source.client, name ("audio_out_1").c_str()), mode, &range);
        return range;
    };
    const auto published = [&]
    {
        const auto capture = outputLatency (JackCaptureLatency), playback = outputLatency (JackPlaybackLatency);
        return capture.max > playback.max ? capture : playback;
    };
    waitUntil ([&] { return published().max > 0; });
    const auto latency = published();
    std::printf ("published latency: %u..%u samples\n", latency.min, latency.max);

    int result = latency.min == 1536 && latency.max == 1536 ? 0 : 1;

    for (size_t ch = 0; ch < Recorder::channels; ++ch)
    {
        const auto& x = recorder.samples[ch];
        const auto onset = std::find_if (x.begin(), x.end(), [] (float s) { return std::abs (s) > 1e-6f; });
        if (onset == x.end() || source.impulseAt == 0)
        {
            std::printf ("channel %zu: nothing came out (%zu samples recorded, impulse %s)\n", ch + 1, x.size(),
                         source.impulseAt == 0 ? "never sent" : "sent");
            result = 1;
            continue;
        }

        const auto at = recorder.firstFrame[ch] + (jack_nframes_t) (onset - x.begin());
        std::printf ("channel %zu: the impulse came out %d samples later at %.4f\n", ch + 1, (int) (at - source.impulseAt), *onset);
        if (at - source.impulseAt != 1536 || std::abs (*onset - 0.5f) > 1e-6f)
            result = 1;
    }

    jack_client_close (source.client);
    jack_client_close (recorder.client);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 3 && juce::String (argv[1]) == "state")
        return writeState (juce::File (juce::String (argv[2])));

    if (argc == 3 && juce::String (argv[1]) == "measure")
        return measure (argv[2]);

    if (argc >= 2 && juce::String (argv[1]) == "wait")
        return waitFor (argc == 3 ? argv[2] : nullptr);

    std::printf ("usage: tovrelin-jack-probe state DIR | wait [CLIENT] | measure CLIENT\n");
    return 2;
}
