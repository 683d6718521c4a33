// tovrelin-snapshot: paints the editor into a PNG, no display needed.

#include "ToolSupport.h"

#include "editor/PluginEditor.h"

#include <iostream>

namespace
{
const char* const usage = "usage: tovrelin-snapshot OUT.png [--size PERCENT] [--scale S] [--voicing NAME|INDEX] [--sample-rate HZ]\n"
                          "Paints Tovrelin's editor on a processor prepared at the rate (48000 by default), after\n"
                          "choosing the voicing in its list: the window at the size a user chose (75 to 200 % of\n"
                          "640 x 664, 100 by default), in pixels of the scale (a screen's scale factor, 1 by default).\n";

// What the command line asks for.
struct SnapshotOptions
{
    juce::String out;
    float scale = 1.0f, size = 100.0f;
    double rate = 48000.0;
    std::optional<int> voicing;
};

SnapshotOptions parseOptions (const juce::StringArray& args)
{
    SnapshotOptions o;

    // Flags and the output path may come in any order. The first argument not starting with "--"
    // becomes the output, and any later one is rejected as unexpected.
    for (int i = 0; i < args.size(); ++i)
    {
        // Takes the argument after the flag and advances i so the loop skips it. Whatever follows
        // is taken as the value, even text starting with "--".
        auto value = [&]
        {
            if (i + 1 >= args.size())
                throw tools::Failure (args[i] + " needs a value");
            return args[++i];
        };

        if (args[i] == "--scale")
        {
            o.scale = value().getFloatValue();
            // The negated range test also rejects NaN, and it rejects the 0 that getFloatValue
            // gives for text that is not a number.
            if (! (o.scale >= 0.25f && o.scale <= 8.0f))
                throw tools::Failure ("--scale takes 0.25 to 8");
        }
        else if (args[i] == "--size")
        {
            o.size = value().getFloatValue();
            // The bounds come from the editor's own scale limits, and --size is given in per cent.
            if (! (o.size >= 100.0f * TovrelinEditor::smallestScale && o.size <= 100.0f * TovrelinEditor::largestScale))
                throw tools::Failure ("--size takes 75 to 200 (per cent)");
        }
        else if (args[i] == "--sample-rate")
        {
            o.rate = value().getDoubleValue();
            if (! (o.rate >= 8000.0 && o.rate <= 768000.0))
                throw tools::Failure ("--sample-rate takes 8000 to 768000");
        }
        else if (args[i] == "--voicing")
        {
            const auto name = value();
            o.voicing = tools::voicingIndex (name);
            if (! o.voicing)
                throw tools::Failure ("unknown voicing '" + name + "'; voicings: " + tools::voicingNames());
        }
        else if (o.out.isEmpty() && ! args[i].startsWith ("--"))
            o.out = args[i];
        else
            throw tools::Failure ("unexpected argument " + args[i]);
    }

    if (o.out.isEmpty())
        throw tools::Failure ("give the PNG file to write");

    return o;
}

void writeSnapshot (const SnapshotOptions& o)
{
    TovrelinProcessor processor;
    // The processor is given its rate and a 512-sample block before preparing, and the voicing is
    // applied after that.
    processor.setRateAndBufferSizeDetails (o.rate, 512);
    processor.prepareToPlay (o.rate, 512);
    if (o.voicing)
        applyVoicing (processor, *o.voicing);

    // The editor is built only after the voicing is set, so it opens on the chosen state.
    TovrelinEditor editor (processor);
    editor.setUserScale (o.size / 100.0f);

    // The window's size comes from setUserScale, and o.scale multiplies only the image's pixel
    // density.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, o.scale);
    // A relative path is resolved against the working directory, and an absolute one stays as
    // given.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (o.out);
    tools::writePng (file, image);
    std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
}
} // namespace

int main (int argc, char** argv)
{
    // The GUI initialiser sets up the JUCE message manager that the editor component needs before
    // it can be built and painted off-screen.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // Running with no arguments prints the usage text and exits with 2, while --help anywhere
        // on the line prints it and exits with 0.
        if (args.isEmpty() || args.contains ("--help"))
        {
            std::cout << usage;
            return args.isEmpty() ? 2 : 0;
        }

        writeSnapshot (parseOptions (args));
        return 0;
    }
    catch (const std::exception& e)
    {
        // Any std::exception thrown while parsing or writing ends the run here with exit code 1.
        std::cerr << "tovrelin-snapshot: " << e.what() << "\n";
        return 1;
    }
}
