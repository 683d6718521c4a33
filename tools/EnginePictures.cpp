// tovrelin-engine-pictures: draws how each octave engine treats a low pluck and a chord,
// for docs/engines.md. Run it again after a change to the sound:
//     build-tests/tools/tovrelin-engine-pictures docs

#include "Renderer.h"
#include "Spectrogram.h"
#include "VoiceMeasures.h"

#include <iostream>

namespace
{
constexpr double rate = 48000.0;

// One picture: a signal through every engine, with only some voices sounding.
struct Picture
{
    const char* file;
    const char* what;
    std::vector<float> input;
    std::vector<std::pair<juce::String, juce::String>> levels; // the voices' knobs; the rest at 0
};

juce::AudioBuffer<float> renderThrough (const std::vector<float>& input, const char* engine, const Picture& picture)
{
    juce::AudioBuffer<float> in (1, (int) input.size());
    std::copy (input.begin(), input.end(), in.getWritePointer (0));

    // The voices alone: no dry signal, and every stage after the engine neutral.
    RenderSettings settings;
    settings.outputChannels = 1;
    settings.tailSeconds = 0.0;
    settings.parameterValues = { { parameterIds::engine, engine }, { parameterIds::direct, "0" },   { parameterIds::sub2, "0" },
                                 { parameterIds::sub, "0" },       { parameterIds::up, "0" },       { parameterIds::up2, "0" },
                                 { parameterIds::drive, "0" },     { parameterIds::body, "0" },     { parameterIds::tone, "18000" },
                                 { parameterIds::dynamics, "0" },  { parameterIds::ensemble, "0" }, { parameterIds::reverb, "0" } };
    for (const auto& level : picture.levels)
        settings.parameterValues.push_back (level);

    return renderThroughTovrelin (in, rate, settings).audio;
}

// The engines one above the other, in the order of the "engine" choice.
juce::Image draw (const Picture& picture)
{
    std::vector<juce::Image> panels;
    for (const auto* engine : engineNames)
        panels.push_back (drawSpectrogram (renderThrough (picture.input, engine, picture), rate,
                                           juce::String (picture.what) + " - " + engine));

    juce::Image image (juce::Image::RGB, panels.front().getWidth(), panels.front().getHeight() * (int) panels.size(), true);
    juce::Graphics g (image);
    for (size_t i = 0; i < panels.size(); ++i)
        g.drawImageAt (panels[i], 0, (int) i * panels.front().getHeight());
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2)
    {
        std::cerr << "usage: tovrelin-engine-pictures FOLDER\n";
        return 2;
    }

    try
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
        if (! folder.createDirectory())
            throw tools::Failure ("cannot create " + folder.getFullPathName());

        // A low E plucked, one octave up alone; an A major chord, an octave down and up.
        const Picture pictures[] = {
            { "engines-pluck.png", "Low E (82 Hz) plucked, +1 octave alone", voicemeasures::pluckedString (82.4, rate), { { parameterIds::up, "1" } } },
            { "engines-chord.png", "A major chord, -1 and +1 octave", voicemeasures::harmonicNotes ({ 110.0, 164.81, 220.0, 277.18, 329.63 }, 19, rate),
              { { parameterIds::sub, "0.7" }, { parameterIds::up, "0.7" } } },
        };

        for (const auto& picture : pictures)
        {
            const auto file = folder.getChildFile (picture.file);
            tools::writePng (file, draw (picture));
            std::cout << "wrote " << file.getFullPathName() << "\n";
        }

        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tovrelin-engine-pictures: " << e.what() << "\n";
        return 1;
    }
}
