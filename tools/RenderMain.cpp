// tovrelin-render: runs an audio file through Tovrelin offline, as a host would.

#include "Demo.h"
#include "Renderer.h"

#include "plugin/Voicings.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
// "latency (1536 samples with the Studio engine, none with Live)"
const std::string latencyText = []
{
    // Built once during static initialization from octaveEngines, in their order. A latency of 0
    // is written as "none with <name>".
    std::string text = "latency (";
    for (size_t i = 0; i < octaveEngines.size(); ++i)
    {
        const auto& engine = octaveEngines[i];
        text += i == 0 ? "" : ", ";
        text += engine.latency == 0 ? std::string ("none with ") + engine.name
                                    : std::to_string (engine.latency) + " samples with the " + engine.name + " engine";
    }
    return text + ")";
}();

// Uses latencyText, and within one file static initialization follows the order of definition, so
// latencyText must stay above this.
const std::string usage =
    "usage: tovrelin-render IN OUT [options]\n"
    "       tovrelin-render --demo OUTDIR [--quiet]\n"
    "       tovrelin-render --list\n"
    "       tovrelin-render --version\n"
    "\n"
    "Runs IN (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo) through Tovrelin and writes OUT\n"
    "as a 32-bit float WAV at IN's sample rate.\n"
    "\n"
    "  --block N[,N...]     host block sizes, cycled through (default 512)\n"
    "  --voicing NAME|INDEX  choose a voicing as the editor's list does (its knobs and filters)\n"
    "  --set ID=VALUE       set a parameter to a plain value in its own units (repeatable,\n"
    "                       applied after --voicing); see --list\n"
    "  --set ID=VALUE@SECONDS\n"
    "                       write it as a host's automation would, that far into the input\n"
    "                       (at the start of the block that holds that time; repeatable)\n"
    "  --raw                write exactly what the plug-in produced: same length as IN,\n"
    "                       the " + latencyText + " included\n"
    "  --tail SECONDS       keep this much after the input ends (default: the tail the plug-in\n"
    "                       reports for the render's settings, its reverb's included; not\n"
    "                       with --raw)\n"
    "  --out-channels 1|2   output channels (default 2)\n"
    "  --quiet              print nothing but errors\n"
    "  --demo OUTDIR        render a built-in phrase through all twelve voicings, with\n"
    "                       spectrograms and an index.html to compare them\n"
    "  --list               parameters with their ranges and defaults, and the voicings\n";

// A type of its own so main can answer misuse with exit code 2 and a pointer to --help, while
// other failures exit with 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void printList()
{
    std::cout << "Parameters (ID, name, range, default):\n";

    for (const auto& spec : parameterTable)
    {
        std::cout << "  " << juce::String (spec.id).paddedRight (' ', 9) << " " << juce::String (spec.name).paddedRight (' ', 15);

        // A choice lists each index with its name. Its default is stored as a number, so it is
        // shown as the choice name that number indexes.
        if (spec.isChoice())
        {
            std::cout << " one of";
            for (int i = 0; i < spec.numChoices(); ++i)
                std::cout << (i == 0 ? " " : ", ") << i << " " << spec.choices[i];
            std::cout << " (by index or name)   default " << spec.choices[(int) spec.defaultValue];
        }
        else
        {
            std::cout << " " << spec.minimum << " .. " << spec.maximum << ", step " << spec.step << "   default " << spec.defaultValue;
        }

        std::cout << (spec.automatable ? "" : "   (not automatable)") << "\n";
    }

    std::cout << "\nEngines (the \"engine\" choice) and how late each is, at every rate:\n";
    for (const auto& engine : octaveEngines)
        std::cout << "  " << juce::String (engine.name).paddedRight (' ', 9) << " " << engine.latency << " samples\n";

    std::cout << "\nVoicings and the knob values they set:\n";
    // Prints each voicing's position, counted from 0, with the ID=value pairs that knobSettings
    // gives for its knobs.
    for (size_t v = 0; v < voicings.size(); ++v)
    {
        std::cout << "  " << juce::String ((int) v).paddedLeft (' ', 2) << " " << voicings[v].name << ":";
        for (const auto& [id, value] : knobSettings (voicings[v].knobs))
            std::cout << " " << id << "=" << value;
        std::cout << "\n";
    }
}

// A time for --set ID=VALUE@SECONDS: a plain decimal number, not negative.
double parseSeconds (const juce::String& text, const juce::String& assignment)
{
    // strtod must use up the whole text. The character check also turns away forms strtod accepts
    // that are not plain decimals, such as "inf" or "0x10". "1.5" gives 1.5 and "2e1" gives 20.
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto seconds = std::strtod (utf8.c_str(), &end);

    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (seconds) || seconds < 0.0
        || ! text.containsOnly ("0123456789.eE+-"))
        throw UsageError ("--set " + assignment.toStdString() + ": the time after @ must be seconds from 0 on, not '" + utf8 + "'");

    return seconds;
}

std::vector<int> parseBlockSizes (const juce::String& text)
{
    std::vector<int> sizes;

    // Each comma-separated item must be digits only, at least 1 and at most 7 digits long, which
    // keeps getIntValue within int. "256, 512" gives {256, 512}.
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto trimmed = item.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.getIntValue() < 1 || trimmed.length() > 7)
            throw UsageError ("--block takes positive whole numbers separated by commas, not '" + text.toStdString() + "'");
        sizes.push_back (trimmed.getIntValue());
    }

    if (sizes.empty())
        throw UsageError ("--block needs a size");

    return sizes;
}

// A bar on stderr, only when someone is watching.
struct Progress
{
    explicit Progress (bool show) : visible (show) {}

    // Redraws only when the whole percent changes, and shown starts at -1 so the first call draws.
    // The bar has 20 cells, one per 5%: 0.37 draws 7 '#' and 13 '.' followed by "37%". At 100% a
    // newline ends the line.
    void operator() (double fraction)
    {
        const auto percent = (int) (fraction * 100.0);
        if (! visible || percent == shown)
            return;

        shown = percent;
        const auto filled = percent / 5;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (20 - filled), '.') << "] " << percent << "%" << std::flush;

        if (percent >= 100)
            std::cerr << "\n";
    }

    bool visible;
    int shown = -1;
};

// A render as the command line asks for it.
struct RenderCommand
{
    // The arguments that are not options: input first, then output, in command-line order.
    juce::StringArray files;
    RenderSettings settings;
    bool quiet = false;
};

// One option at args[i] (and its value, which moves i on) into the command.
void parseOption (const juce::StringArray& args, int& i, RenderCommand& command)
{
    // value takes the next argument and moves i onto it, so the caller's ++i continues after the
    // value. An argument beginning with "--" is still taken as a value.
    const auto& arg = args[i];
    auto& settings = command.settings;
    auto value = [&]
    {
        if (i + 1 >= args.size())
            throw UsageError (arg.toStdString() + " needs a value");
        return args[++i];
    };

    if (arg == "--block")
        settings.blockSizes = parseBlockSizes (value());
    else if (arg == "--voicing")
    {
        const auto name = value();
        // An unknown name throws tools::Failure rather than UsageError, so it exits with 1 and
        // lists the voicings instead of pointing to --help.
        settings.voicing = tools::voicingIndex (name);
        if (! settings.voicing)
            throw tools::Failure ("unknown voicing '" + name + "'; voicings: " + tools::voicingNames());
    }
    else if (arg == "--set")
    {
        const auto assignment = value();
        if (! assignment.contains ("="))
            throw UsageError ("--set takes ID=VALUE or ID=VALUE@SECONDS, not '" + assignment.toStdString() + "'");

        // Splits at the first '=', then at the last '@'. "mix=0.5@2" becomes automation of mix to
        // 0.5 at 2 s, and without '@' the pair is kept as a fixed value.
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto rest = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

        if (rest.contains ("@"))
            settings.automation.push_back ({ id, rest.upToLastOccurrenceOf ("@", false, false).trim(),
                                             parseSeconds (rest.fromLastOccurrenceOf ("@", false, false).trim(), assignment) });
        else
            settings.parameterValues.emplace_back (id, rest);
    }
    else if (arg == "--raw")
        settings.raw = true;
    else if (arg == "--tail")
    {
        // Only digits and '.' pass, so exponents and signs are refused, and the range is 0 to 600
        // seconds. The value is stored before the check, but a failing check throws.
        const auto text = value();
        const auto seconds = text.getDoubleValue();
        settings.tailSeconds = seconds;
        if (text.isEmpty() || ! text.containsOnly ("0123456789.") || seconds < 0.0 || seconds > 600.0)
            throw UsageError ("--tail takes seconds from 0 to 600, not '" + text.toStdString() + "'");
    }
    else if (arg == "--out-channels")
    {
        const auto text = value();
        if (text != "1" && text != "2")
            throw UsageError ("--out-channels takes 1 or 2, not '" + text.toStdString() + "'");
        settings.outputChannels = text.getIntValue();
    }
    else if (arg == "--quiet")
        command.quiet = true;
    else
        throw UsageError ("unknown option " + arg.toStdString());
}

RenderCommand parseRenderCommand (const juce::StringArray& args)
{
    RenderCommand command;

    // Every argument starting with "--" is taken as an option and the rest as files; exactly two
    // files must remain.
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i].startsWith ("--"))
            parseOption (args, i, command);
        else
            command.files.add (args[i]);
    }

    if (command.files.size() != 2)
        throw UsageError ("give one input and one output file");

    return command;
}

int render (const juce::StringArray& args)
{
    const auto command = parseRenderCommand (args);
    const auto& settings = command.settings;
    const auto in = juce::File::getCurrentWorkingDirectory().getChildFile (command.files[0]);
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (command.files[1]);

    // Refuses to write over the input, whether the two paths match or an existing output resolves
    // through links to the same target as the input.
    if (in == out || (out.exists() && in.getLinkedTarget() == out.getLinkedTarget()))
        throw tools::Failure ("the output " + out.getFullPathName() + " is the input file; choose another name");

    // Checked before the input is read, so a missing folder fails before any rendering.
    if (! out.getParentDirectory().isDirectory())
        throw tools::Failure ("cannot write " + out.getFullPathName() + ": no folder " + out.getParentDirectory().getFullPathName());

    const auto audio = readAudioFile (in);
    if (audio.warning.isNotEmpty())
        std::cerr << "tovrelin-render: " << audio.warning << "\n";
    const auto seconds = audio.samples.getNumSamples() / audio.sampleRate;
    // Shows a bar only when not quiet, for inputs longer than 5 seconds, and when stderr is a
    // terminal, so redirected output gets no carriage-return lines.
    Progress progress (! command.quiet && seconds > 5.0 && isatty (STDERR_FILENO) != 0);

    // std::ref hands over this one Progress, so its shown value carries from call to call.
    const auto rendered = renderThroughTovrelin (audio.samples, audio.sampleRate, settings, std::ref (progress));
    const auto& result = rendered.audio;
    writeFloatWav (out, result, audio.sampleRate);

    if (! command.quiet)
    {
        std::cout << "wrote " << out.getFullPathName() << " (" << juce::String (result.getNumSamples() / audio.sampleRate, 2) << " s, "
                  << result.getNumChannels() << " channels, " << audio.sampleRate << " Hz"
                  << (settings.raw ? ", with the " + latencyText : std::string (", aligned with the input")) << ")\n";

        // The clipping note goes to stderr and, like the summary, appears only when not quiet.
        if (const auto clipping = findClipping (rendered))
            std::cerr << "tovrelin-render: " << clipping->note() << "\n";
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree and the demo's drawing need it
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // --help or -h anywhere prints the usage with exit code 0; no arguments at all prints it
        // with exit code 2.
        if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
        {
            std::cout << usage;
            return args.isEmpty() ? 2 : 0;
        }

        // --version, --list and --demo are recognised only as the first argument. Anywhere else
        // they reach parseOption, which rejects them as unknown.
        if (args[0] == "--version")
        {
            std::cout << "tovrelin-render " << TOVRELIN_VERSION << "\n";
            return 0;
        }

        if (args[0] == "--list")
        {
            printList();
            return 0;
        }

        if (args[0] == "--demo")
        {
            // The folder must come directly after --demo. --quiet counts anywhere after it, and
            // any other argument is ignored.
            if (args.size() < 2 || args[1].startsWith ("--"))
                throw UsageError ("--demo needs a folder");
            return runDemo (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args.contains ("--quiet"));
        }

        return render (args);
    }
    catch (const UsageError& e)
    {
        // This handler comes before the std::exception one because UsageError derives from it; in
        // the other order misuse would exit with 1 instead of 2.
        std::cerr << "tovrelin-render: " << e.what() << " (see tovrelin-render --help)\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tovrelin-render: " << e.what() << "\n";
        return 1;
    }
}
