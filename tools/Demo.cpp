/*
 * Renders one fixed phrase through each voicing with each engine, and writes a WAV and a
 * spectrogram PNG per render plus an index.html that shows them all. runDemo drives the loop. For
 * each voicing it renders with the first entry of engineNames first, so that engine's octave-band
 * levels are stored before the other engines are compared against them. A render that would clip
 * is rendered again with a lowered output gain. Each render's file names, peak and RMS levels and
 * spectrum difference go into an Entry. html turns the entries into a table and one card per
 * render, after measuring each engine's latency with an impulse.
 */
#include "Demo.h"

#include "DemoPhrase.h"
#include "OctaveBands.h"
#include "Renderer.h"
#include "Spectrogram.h"

#include <cmath>
#include <iostream>

namespace
{
// Every render here uses this rate, and so does the millisecond figure in latencyText.
constexpr double demoRate = 48000.0;

struct Level
{
    double peakDb, rmsDb;
};

// Gives peak and RMS in dBFS over every sample of every channel. The jmax (1, ...) keeps an empty
// buffer from dividing by zero, and silence reads as the -120 dB floor. A peak of 0.5 reads about
// -6.0 dB.
Level levelOf (const juce::AudioBuffer<float>& b)
{
    double peak = 0.0, sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto s = (double) b.getSample (ch, i);
            peak = juce::jmax (peak, std::abs (s));
            sum += s * s;
        }

    const auto rms = std::sqrt (sum / juce::jmax (1, b.getNumChannels() * b.getNumSamples()));
    return { juce::Decibels::gainToDecibels (peak, -120.0), juce::Decibels::gainToDecibels (rms, -120.0) };
}

// Holds one table row and one card of the page. wav and png hold bare file names, which the page
// uses as links beside index.html in the same folder.
struct Entry
{
    juce::String title, wav, png;
    Level level;
    juce::String fromDefaultEngine; // how far its spectrum is from the default engine's
};

// "+1.3 dB at 4-8 kHz": the largest octave-band difference of one render's long-term
// spectrum from another's.
juce::String spectrumDifference (const std::array<double, octavebands::count>& levels, const std::array<double, octavebands::count>& from)
{
    // The band's edges give the range text: band 6 runs from 62.5 x 64 = 4000 to 8000 Hz and reads
    // "4-8 kHz", band 3 reads "500 Hz-1 kHz", and band 0 reads "62.5-125 Hz". The number lambda
    // drops the decimal only for whole values, and the top band's upper edge is lowEdge (count),
    // 16 kHz.
    const auto [db, band] = octavebands::largestDifference (levels, from);
    const auto low = octavebands::lowEdge (band), high = octavebands::lowEdge (band + 1);
    auto number = [] (double x) { return x == std::floor (x) ? juce::String ((int) x) : juce::String (x, 1); };
    const auto range = low >= 1000.0 ? number (low / 1000.0) + "-" + number (high / 1000.0) + " kHz"
                     : high >= 1000.0 ? number (low) + " Hz-" + number (high / 1000.0) + " kHz"
                                      : number (low) + "-" + number (high) + " Hz";
    // Only a positive or zero difference needs an explicit "+"; a negative one carries its own
    // minus sign.
    return (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dB at " + range;
}

// How late an engine's output comes: an impulse through the dry path (mix 0), as the
// renderer writes it with the latency left in.
int measuredLatency (const char* engine)
{
    // The impulse sits 1000 samples in, so the distance from there to the output's largest sample
    // is the delay. A raw render keeps the input's length, so no delay beyond 8191 - 1000 = 7191
    // samples can show.
    juce::AudioBuffer<float> impulse (1, 8192);
    impulse.clear();
    impulse.setSample (0, 1000, 0.5f);

    RenderSettings settings;
    settings.raw = true;
    settings.outputChannels = 1;
    settings.parameterValues = { { parameterIds::mix, "0" }, { parameterIds::engine, engine } };
    const auto out = renderThroughTovrelin (impulse, demoRate, settings).audio;

    // Strict > keeps the earliest of equal peaks.
    int peak = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
            peak = i;
    return peak - 1000;
}

juce::String latencyText (int samples)
{
    // At 48 kHz, 1536 samples reads "1536 samples (32.0 ms)".
    return juce::String (samples) + " samples (" + juce::String (samples * 1000.0 / demoRate, 1) + " ms)";
}

juce::String html (const std::vector<Entry>& entries)
{
    juce::String rows, cards;

    // Entries come in the order add recorded them: the dry phrase, then each voicing with its
    // engines.
    for (const auto& e : entries)
    {
        rows << "<tr><td>" << e.title << "</td><td>" << juce::String (e.level.peakDb, 1) << "</td><td>" << juce::String (e.level.rmsDb, 1)
             << "</td><td>" << e.fromDefaultEngine << "</td></tr>\n";
        cards << "<section><h2>" << e.title << "</h2><img src=\"" << e.png << "\" alt=\"spectrogram of " << e.title
              << "\"><audio controls preload=\"none\" src=\"" << e.wav << "\"></audio></section>\n";
    }

    juce::String latencies;
    // Runs one impulse render per engine each time the page is built, and joins the results with
    // commas.
    for (const auto* engine : engineNames)
        latencies << (latencies.isEmpty() ? "" : ", ") << engine << " " << latencyText (measuredLatency (engine));

    // The text names engineNames.front() as the reference, the same engine runDemo compares the
    // others against.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tovrelin voicings</title>\n"
           "<style>body{background:#15161b;color:#b8c0cc;font-family:sans-serif;margin:24px}h1,h2{color:#5ad1c8}"
           "h2{font-size:16px;margin:0 0 6px}section{display:inline-block;vertical-align:top;width:600px;margin:0 16px 24px 0}"
           "img{width:600px;display:block}audio{width:600px;margin-top:4px}table{border-collapse:collapse;margin-bottom:24px}"
           "td,th{padding:3px 14px;text-align:right;border-bottom:1px solid #2c2f38}td:first-child,th:first-child{text-align:left}</style>"
           "</head><body>\n<h1>Tovrelin: the twelve voicings</h1>\n"
           "<p>The same phrase (single notes, a strummed chord, a legato line) through each voicing as the editor's list sets it, "
           "with each engine, aligned with the dry phrase, each with its whole tail (its reverb rung out). The phrase peaks at -12 dBFS, as a direct-injected "
           "instrument does; a voicing that would peak above 0 dBFS plays with its output gain lowered as its title says.</p>\n"
           "<p>Latency, measured here with an impulse through each engine: "
         + latencies + ".</p>\n"
           "<p>Each engine's spectrum is compared with the default engine's (" + juce::String (engineNames.front()) + ") for the same voicing: "
           "the largest difference between their long-term average spectra, octave band by octave band from 62.5 Hz to 16 kHz.</p>\n"
           "<table><tr><th>voicing</th><th>peak (dBFS)</th><th>RMS (dBFS)</th><th>spectrum against " + juce::String (engineNames.front()) + "'s</th></tr>\n"
         + rows + "</table>\n" + cards + "</body></html>\n";
}
} // namespace

// Throws tools::Failure when the folder or the page cannot be written, and otherwise returns 0.
int runDemo (const juce::File& folder, bool quiet)
{
    if (! folder.createDirectory())
        throw tools::Failure ("cannot create " + folder.getFullPathName());

    const auto phrase = makeDemoPhrase (demoRate);
    std::vector<Entry> entries;

    // Writes "<stem>.wav" and "<stem>.png" into the folder and records the entry.
    // fromDefaultEngine stays empty for the dry phrase and for default-engine renders.
    auto add = [&] (const juce::String& title, const juce::String& stem, const juce::AudioBuffer<float>& audio, const juce::String& fromDefaultEngine = {})
    {
        writeFloatWav (folder.getChildFile (stem + ".wav"), audio, demoRate);
        tools::writePng (folder.getChildFile (stem + ".png"), drawSpectrogram (audio, demoRate, title));
        entries.push_back ({ title, stem + ".wav", stem + ".png", levelOf (audio), fromDefaultEngine });

        if (! quiet)
            std::cout << "  " << title << "\n" << std::flush;
    };

    if (! quiet)
        std::cout << "rendering the demo phrase through every voicing, with each engine, into " << folder.getFullPathName() << "\n";

    // The stem "00-Dry" sorts ahead of the voicings' files, which start at "01-".
    add ("Dry phrase", "00-Dry", phrase);

    const auto names = TovrelinProcessor::getPresetNames();
    for (int v = 0; v < names.size(); ++v)
    {
        // Reset for each voicing. It is filled when the default engine, first in engineNames, is
        // rendered, before any other engine of that voicing reads it.
        std::array<double, octavebands::count> defaultEngineLevels {};

        for (const auto* engine : engineNames)
        {
            RenderSettings settings;
            settings.voicing = v;
            settings.parameterValues.emplace_back (parameterIds::engine, engine);
            auto rendered = renderThroughTovrelin (phrase, demoRate, settings);
            juce::String title = names[v] + " - " + engine;

            const auto levels = octavebands::levelsDb (rendered.audio, demoRate);
            // Compares pointers, which holds because engine is taken from engineNames itself.
            const auto isDefault = engine == engineNames.front();
            if (isDefault)
                defaultEngineLevels = levels;
            // Measured before any output-gain lowering below, so a gain change made to avoid
            // clipping does not show as a spectral difference.
            const auto fromDefaultEngine = isDefault ? juce::String() : spectrumDifference (levels, defaultEngineLevels);

            // The hottest voicings would clip in the page's players: those are played with the
            // output gain lowered as far as it takes, and say so.
            if (const auto clipping = findClipping (rendered))
            {
                if (! quiet)
                    std::cerr << "tovrelin-render: " << names[v] << ": " << clipping->note() << " (the demo does)\n";

                // Added after the engine entry, then the phrase is rendered again with the same
                // voicing. The title then carries the gain, such as " (output -3.5 dB)".
                settings.parameterValues.emplace_back (parameterIds::outGain, juce::String (clipping->fittingOutGainDb, 1));
                rendered = renderThroughTovrelin (phrase, demoRate, settings);
                title << " (output " << juce::String (clipping->fittingOutGainDb, 1) << " dB)";
            }

            // Studio files keep the names they had before there were two engines.
            const auto suffix = engine == engineNames.front() ? juce::String() : "-" + juce::String (engine);
            // The stem starts with v + 1 padded to two digits: voicing 0 gives "01-", then its
            // file name, then for the other engines "-" and the engine's name.
            add (title, juce::String (v + 1).paddedLeft ('0', 2) + "-" + tools::fileNameOf (names[v]) + suffix, rendered.audio, fromDefaultEngine);
        }
    }

    const auto page = folder.getChildFile ("index.html");
    // html also runs the latency renders, so the page is written only after every engine has been
    // measured.
    if (! page.replaceWithText (html (entries)))
        throw tools::Failure ("cannot write " + page.getFullPathName());

    if (! quiet)
        std::cout << "open " << page.getFullPathName() << "\n";

    return 0;
}
