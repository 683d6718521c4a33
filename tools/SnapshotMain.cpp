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
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        if (args.isEmpty() || args.contains ("--help"))
        {
            std::cout << usage;
            return args.isEmpty() ? 2 : 0;
        }

        juce::String out;
        float scale = 1.0f, size = 100.0f;
        double rate = 48000.0;
        std::optional<int> voicing;

        for (int i = 0; i < args.size(); ++i)
        {
            auto value = [&]
            {
                if (i + 1 >= args.size())
                    throw tools::Failure (args[i] + " needs a value");
                return args[++i];
            };

            if (args[i] == "--scale")
            {
                scale = value().getFloatValue();
                if (! (scale >= 0.25f && scale <= 8.0f))
                    throw tools::Failure ("--scale takes 0.25 to 8");
            }
            else if (args[i] == "--size")
            {
                size = value().getFloatValue();
                if (! (size >= 100.0f * TovrelinEditor::smallestScale && size <= 100.0f * TovrelinEditor::largestScale))
                    throw tools::Failure ("--size takes 75 to 200 (per cent)");
            }
            else if (args[i] == "--sample-rate")
            {
                rate = value().getDoubleValue();
                if (! (rate >= 8000.0 && rate <= 768000.0))
                    throw tools::Failure ("--sample-rate takes 8000 to 768000");
            }
            else if (args[i] == "--voicing")
            {
                const auto name = value();
                voicing = tools::voicingIndex (name);
                if (! voicing)
                    throw tools::Failure ("unknown voicing '" + name + "'; voicings: " + tools::voicingNames());
            }
            else if (out.isEmpty() && ! args[i].startsWith ("--"))
                out = args[i];
            else
                throw tools::Failure ("unexpected argument " + args[i]);
        }

        if (out.isEmpty())
            throw tools::Failure ("give the PNG file to write");

        TovrelinProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
        if (voicing)
            TovrelinEditor::applyVoicing (processor, *voicing);

        TovrelinEditor editorAtSize (processor);
        auto* editor = &editorAtSize;
        editorAtSize.setUserScale (size / 100.0f);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            throw tools::Failure ("cannot write " + file.getFullPathName());

        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tovrelin-snapshot: " << e.what() << "\n";
        return 1;
    }
}
