#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string>

#include "HeapCalls.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
struct Format
{
    const char* name;
    const char* binaryPath; // the shared object inside the bundle
};

// The VST3 bundle under test: the build's, or the one a test names at run time
// (TOVRELIN_VST3_UNDER_TEST, as the package test does with the bundle it unpacked).
juce::String vst3Bundle()
{
    const auto* named = std::getenv ("TOVRELIN_VST3_UNDER_TEST");
    return named != nullptr ? juce::String (named) : juce::String (TOVRELIN_VST3_BUNDLE);
}

std::unique_ptr<juce::AudioPluginInstance> load (const char* formatName)
{
    juce::OwnedArray<juce::PluginDescription> found;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;

    if (juce::String (formatName) == "VST3")
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier = vst3Bundle();
    }
    else
    {
        // The LV2 host names plug-ins by URI and scans ~/.lv2 before the folders it is
        // given, keeping the first bundle it finds for a URI: a copy installed there (as
        // scripts/demo installs one) would stand in for the build. So it scans with home
        // set to an empty folder in the build tree.
        const auto* home = std::getenv ("HOME");
        const std::string savedHome = home != nullptr ? home : "";
        const auto emptyHome = juce::File (TOVRELIN_LV2_BUNDLE).getParentDirectory().getSiblingFile ("format-tests-home");
        emptyHome.createDirectory();
        setenv ("HOME", emptyHome.getFullPathName().toRawUTF8(), 1);
        format = std::make_unique<juce::LV2PluginFormat>();
        if (home != nullptr)
            setenv ("HOME", savedHome.c_str(), 1);
        else
            unsetenv ("HOME");
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (TOVRELIN_LV2_BUNDLE).getParentDirectory().getFullPathName()), true);
        identifier = TOVRELIN_LV2_URI;
    }

    format->findAllTypesForFile (found, identifier);

    if (found.size() != 1)
        return {};

    juce::String error;
    auto instance = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// A host learns about a changed latency from a notification on its message thread.
void prepare (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

// Runs the message loop, and `between` (a block, say, after which an LV2 host reads its
// ports), until `done` holds, for at most thirty seconds: a bound only a hang reaches.
bool dispatchUntil (const std::function<bool()>& done, const std::function<void()>& between = {})
{
    const auto limit = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > limit)
            return false;
        if (between)
            between();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

// One section of the renderer's --list: the lines after the one that starts with
// `heading`, up to a blank line. This host does not link the shared code, so its tables
// come from there.
juce::StringArray listSection (const char* heading)
{
    juce::ChildProcess list;
    if (! list.start (juce::StringArray { TOVRELIN_RENDER, "--list" }))
        return {};

    const auto lines = juce::StringArray::fromLines (list.readAllProcessOutput());
    auto line = std::find_if (lines.begin(), lines.end(), [heading] (const juce::String& l) { return l.startsWith (heading); });
    juce::StringArray section;
    for (line = line == lines.end() ? line : line + 1; line != lines.end() && line->isNotEmpty(); ++line)
        section.add (*line);
    return section;
}

// The engine table (name and latency of each row, in choice order) as the shared code
// has it.
struct EngineRow
{
    std::string name;
    int latency;
};

const std::vector<EngineRow>& engineTable()
{
    static const auto rows = []
    {
        // Each "  NAME  LATENCY samples".
        const std::regex row (R"re(\s+(\S+)\s+(\d+) samples)re");
        std::vector<EngineRow> found;
        std::smatch match;
        for (const auto& line : listSection ("Engines"))
        {
            const auto text = line.toStdString();
            if (std::regex_match (text, match, row))
                found.push_back ({ match[1].str(), std::stoi (match[2].str()) });
        }
        return found;
    }();
    return rows;
}

// The voicings (name and knob row, plain values by parameter ID, in choice order) as the
// shared code has them.
struct VoicingRow
{
    juce::String name;
    std::map<juce::String, float> knobs;
};

const std::vector<VoicingRow>& voicingTable()
{
    static const auto rows = []
    {
        // Each "  INDEX NAME: ID=VALUE ID=VALUE ...".
        std::vector<VoicingRow> found;
        for (const auto& line : listSection ("Voicings"))
        {
            VoicingRow row { line.trim().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (":", false, false), {} };
            for (const auto& setting : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), " ", ""))
                if (setting.contains ("="))
                    row.knobs[setting.upToFirstOccurrenceOf ("=", false, false)] = setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            found.push_back (row);
        }
        return found;
    }();
    return rows;
}

// The same input through the in-process processor, run by the offline renderer with the
// given arguments: what it produced, latency included.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, const juce::StringArray& arguments)
{
    const auto length = input.getNumSamples();
    const auto folder = juce::File::createTempFile ("tovrelin-format-test");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (in), 48000.0, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (input, 0, length);
    }

    juce::StringArray command { TOVRELIN_RENDER, in.getFullPathName(), out.getFullPathName(), "--raw", "--quiet" };
    command.addArray (arguments);
    juce::ChildProcess render;
    juce::AudioBuffer<float> rendered (2, length);
    rendered.clear();

    const auto started = render.start (command);
    EXPECT_TRUE (started) << "could not start " << TOVRELIN_RENDER;

    if (started)
    {
        const auto message = render.readAllProcessOutput();
        EXPECT_EQ (render.getExitCode(), 0u) << message;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (out), true));
        EXPECT_NE (reader, nullptr) << "the renderer wrote no readable file";
        if (reader != nullptr)
            reader->read (&rendered, 0, length, 0, true, true);
    }

    folder.deleteRecursively();
    return rendered;
}

// Runs the loaded plug-in over `input` in blocks cycling through `blocks`, calling
// beforeBlock (block index) first; what it produced.
juce::AudioBuffer<float> runHosted (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, const std::vector<int>& blocks,
                                    const std::function<void (int)>& beforeBlock = {})
{
    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> block (2, *std::max_element (blocks.begin(), blocks.end())), hosted (2, length);
    juce::MidiBuffer midi;

    for (int start = 0, b = 0; start < length; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);

        const auto n = juce::jmin (blocks[(size_t) b % blocks.size()], length - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            view.copyFrom (ch, 0, input, ch, start, n);
        plugin.processBlock (view, midi);
        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom (ch, start, view, ch, 0, n);
        start += n;
    }

    plugin.releaseResources();
    return hosted;
}

class PluginFormats : public testing::TestWithParam<const char*>
{
};

// Stereo white noise at about -10 dBFS, the same for the same seed.
juce::AudioBuffer<float> noise (int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> input (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.6f);
    return input;
}

} // namespace

TEST_P (PluginFormats, LoadsWithItsIdentityParametersAndLatency)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Tovrelin");
    if (juce::String (GetParam()) == "VST3") // JUCE's LV2 host does not read a version
    {
        EXPECT_EQ (plugin->getPluginDescription().version, TOVRELIN_PROJECT_VERSION);
    }
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // Nineteen of ours plus the wrapper's own bypass.
    EXPECT_EQ (plugin->getParameters().size(), 20);
    for (const auto* name : { "Input Gain", "Instrument", "Direct", "Sub -2 Oct", "Sub -1 Oct", "Up +1 Oct", "Up +2 Oct", "Drive", "Tone",
                              "Body", "Dynamics", "Attack / Swell", "Vibrato", "Breath", "Ensemble", "Reverb", "Mix", "Output Gain", "Engine" })
        EXPECT_NE (findParameter (*plugin, name), nullptr) << name;

    prepare (*plugin);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    plugin->processBlock (block, midi); // LV2 reports latency through an output port
    dispatchUntil ([&] { return plugin->getLatencySamples() == 1536; });
    EXPECT_EQ (plugin->getLatencySamples(), 1536);
    plugin->releaseResources();
}

TEST_P (PluginFormats, ImpulseAtMixZeroArrivesAfterTheLatency)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.0f);
    prepare (*plugin);

    const int length = 8192, at = 3000; // after the first block's fade-in
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> left;

    for (int start = 0; start < length; start += 512)
    {
        block.clear();
        if (at >= start && at < start + 512)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, at - start, 1.0f);

        plugin->processBlock (block, midi);
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }

    const auto peak = std::max_element (left.begin(), left.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - left.begin(), at + 1536);
    EXPECT_FLOAT_EQ (*peak, 1.0f);
    plugin->releaseResources();
}

// The loaded plug-in against the in-process processor, run by the offline renderer with
// the same input, settings and block sizes.
TEST_P (PluginFormats, OutputEqualsTheInProcessProcessors)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    const std::pair<const char*, const char*> settings[] = { { "Drive", "drive=0.3" },      { "Sub -2 Oct", "sub2=0.5" },
                                                             { "Vibrato", "vibrato=0.4" },  { "Breath", "breath=0.2" },
                                                             { "Ensemble", "ensemble=0.6" }, { "Reverb", "reverb=0.3" } };
    juce::StringArray renderArguments;

    for (const auto& [name, assignment] : settings)
    {
        auto* parameter = findParameter (*plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        const auto plain = juce::String (assignment).fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        parameter->setValueNotifyingHost (plain); // unit ranges: the plain value is the normalised one
        renderArguments.addArray ({ "--set", assignment });
    }

    prepare (*plugin);

    const int length = 48000;
    const auto input = noise (length, 17);
    const auto hosted = runHosted (*plugin, input, { 512, 256, 77 });
    renderArguments.addArray ({ "--block", "512,256,77" });
    const auto inProcess = renderInProcess (input, renderArguments);

    EXPECT_GT (inProcess.getMagnitude (0, length), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (hosted.getSample (ch, i), inProcess.getSample (ch, i)) << ch << ":" << i;
}


// A host's write of "Instrument" mid-stream (automation, its generic editor) changes the
// voicing's filters at that block, exactly as the renderer's timed write does in-process,
// and a steady tone through the formant bank changes level as it does for the selector.
TEST_P (PluginFormats, AHostWriteOfInstrumentChangesTheFilters)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    auto* body = findParameter (*plugin, "Body");
    auto* instrument = findParameter (*plugin, "Instrument");
    ASSERT_NE (body, nullptr);
    ASSERT_NE (instrument, nullptr);
    body->setValueNotifyingHost (1.0f);
    prepare (*plugin);

    const int length = 48000, changeBlock = 40;
    juce::AudioBuffer<float> input (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * 660.0f * (float) i / 48000.0f));

    const auto hosted = runHosted (*plugin, input, { 512 }, [&] (int b) {
        if (b == changeBlock)
            instrument->setValueNotifyingHost (4.0f / 11.0f); // "Cello (Bowed)"
    });

    // The steady tone's level before and after the change, away from the transition.
    const auto before = hosted.getRMSLevel (0, 12000, 8000);
    const auto after = hosted.getRMSLevel (0, 36000, 8000);
    EXPECT_GT (std::abs (juce::Decibels::gainToDecibels (after / before)), 1.0f) << before << " " << after;

    const auto changeSeconds = juce::String ((changeBlock * 512 + 0.5) / 48000.0, 6);
    const auto inProcess = renderInProcess (input, { "--set", "body=1", "--set", "preset=4@" + changeSeconds });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (hosted.getSample (ch, i), inProcess.getSample (ch, i)) << ch << ":" << i;
}

// Hosts keep a plug-in's state in their own envelope: the framework's VST3 host as base64
// inside its XML, its LV2 host as a Turtle document whose state property is our block in
// base64. These put a block into the envelope and take it out again.
const juce::String stateProperty = TOVRELIN_LV2_URI ":StateString>";

juce::MemoryBlock wrapState (juce::AudioPluginInstance& plugin, const juce::String& format, const juce::MemoryBlock& ours)
{
    juce::MemoryBlock envelope;

    if (format == "VST3")
    {
        juce::XmlElement wrapper ("VST3PluginState");
        wrapper.createNewChildElement ("IComponent")->addTextElement (ours.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (wrapper, envelope);
        return envelope;
    }

    plugin.getStateInformation (envelope);
    auto turtle = envelope.toString();
    const auto start = turtle.indexOfChar (turtle.indexOf (stateProperty), '"') + 1;
    const auto end = turtle.indexOfChar (start, '"');
    turtle = turtle.replaceSection (start, end - start, ours.toBase64Encoding());
    return { turtle.toRawUTF8(), turtle.getNumBytesAsUTF8() };
}

juce::MemoryBlock unwrapState (const juce::String& format, const juce::MemoryBlock& envelope)
{
    juce::MemoryBlock ours;

    if (format == "VST3")
    {
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (envelope.getData(), (int) envelope.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                ours.fromBase64Encoding (component->getAllSubText());
        return ours;
    }

    const auto turtle = envelope.toString();
    const auto start = turtle.indexOfChar (turtle.indexOf (stateProperty), '"') + 1;
    ours.fromBase64Encoding (turtle.substring (start, turtle.indexOfChar (start, '"')));
    return ours;
}

// A state the in-process processor saved, restored in the loaded plug-in and saved back.
TEST_P (PluginFormats, RestoresAnInProcessStateAndGivesItBack)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (TOVRELIN_SOURCE_DIR "/tests/fuzz/state/corpus/voicing-04.state").loadFileAsData (saved));

    const auto envelope = wrapState (*plugin, GetParam(), saved);
    plugin->setStateInformation (envelope.getData(), (int) envelope.getSize());

    // An LV2 plug-in tells its host about changed parameters while it runs.
    prepare (*plugin);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);
    EXPECT_TRUE (dispatchUntil ([&] { return findParameter (*plugin, "Tone")->getCurrentValueAsText() == "5000"; }));
    EXPECT_EQ (findParameter (*plugin, "Tone")->getCurrentValueAsText(), "5000");

    if (juce::String (GetParam()) == "VST3") // the LV2 host shows values its own way
    {
        EXPECT_EQ (findParameter (*plugin, "Instrument")->getCurrentValueAsText(), "Cello (Bowed)");
        EXPECT_EQ (findParameter (*plugin, "Vibrato")->getCurrentValueAsText(), "0.250");
    }

    juce::MemoryBlock back;
    plugin->getStateInformation (back);
    const auto returnedBlock = unwrapState (GetParam(), back);
    const auto original = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    const auto returned = juce::AudioProcessor::getXmlFromBinary (returnedBlock.getData(), (int) returnedBlock.getSize());
    ASSERT_NE (returned, nullptr);
    EXPECT_EQ (returned->getNumChildElements(), 19);

    for (auto* child : original->getChildIterator())
    {
        auto* match = returned->getChildByAttribute ("id", child->getStringAttribute ("id"));
        ASSERT_NE (match, nullptr) << child->getStringAttribute ("id");
        EXPECT_FLOAT_EQ ((float) match->getDoubleAttribute ("value"), (float) child->getDoubleAttribute ("value"))
            << child->getStringAttribute ("id");
    }
}

// The plug-in's own saved values (plain, by parameter ID), as the loaded plug-in gives them.
std::map<juce::String, float> savedValues (juce::AudioPluginInstance& plugin, const juce::String& format)
{
    juce::MemoryBlock envelope;
    plugin.getStateInformation (envelope);
    const auto ours = unwrapState (format, envelope);
    std::map<juce::String, float> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (ours.getData(), (int) ours.getSize()))
        for (auto* child : xml->getChildIterator())
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
    return values;
}

// What choosing voicing v in the editor sets: "preset" and the sixteen knobs of its row.
void expectVoicing (const std::map<juce::String, float>& values, size_t v)
{
    const auto& row = voicingTable()[v];
    ASSERT_EQ (row.knobs.size(), 16u) << "the renderer's --list gave no knob row";
    EXPECT_FLOAT_EQ (values.at ("preset"), (float) v);
    for (const auto& [id, value] : row.knobs)
        EXPECT_NEAR (values.at (id), value, 1.0e-4f * std::max (1.0f, std::abs (value))) << id;
}

// Each voicing is an LV2 preset, as hosts list them (JUCE's LV2 host offers a plug-in's
// presets as its programs). Applied, it sets the voicing's row and leaves the engine and
// the input gain as the player had them.
TEST (PluginFormatsLv2, EachVoicingIsAPresetThatKeepsTheEngineAndInputGain)
{
    auto plugin = load ("LV2");
    ASSERT_NE (plugin, nullptr);
    const auto& voicings = voicingTable();
    ASSERT_EQ (voicings.size(), 12u) << "the renderer's --list gave no voicing table";
    ASSERT_EQ (plugin->getNumPrograms(), 13) << "Default and the twelve voicings";

    prepare (*plugin);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto run = [&]
    {
        block.clear();
        plugin->processBlock (block, midi);
    };

    findParameter (*plugin, "Engine")->setValueNotifyingHost (1.0f); // the last engine: Live
    findParameter (*plugin, "Input Gain")->setValueNotifyingHost (0.625f); // +6 dB
    run();

    for (size_t v = 0; v < voicings.size(); ++v)
    {
        SCOPED_TRACE (voicings[v].name);
        int program = -1;
        for (int p = 0; p < plugin->getNumPrograms(); ++p)
            if (plugin->getProgramName (p) == voicings[v].name)
                program = p;
        ASSERT_GE (program, 0) << "no preset named so";

        plugin->setCurrentProgram (program);
        run();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        const auto values = savedValues (*plugin, "LV2");
        expectVoicing (values, v);
        EXPECT_FLOAT_EQ (values.at ("engine"), 1.0f);
        EXPECT_FLOAT_EQ (values.at ("inGain"), 6.0f);
    }

    // "Default", the plug-in's one program, changes nothing.
    const auto before = savedValues (*plugin, "LV2");
    for (int p = 0; p < plugin->getNumPrograms(); ++p)
        if (plugin->getProgramName (p) == "Default")
            plugin->setCurrentProgram (p);
    run();
    EXPECT_EQ (savedValues (*plugin, "LV2"), before);
    plugin->releaseResources();
}

// The VST3 presets the build writes (or, with TOVRELIN_VST3_PRESETS_UNDER_TEST, those a
// package installs), by voicing name.
juce::File vst3PresetFile (const juce::String& voicing)
{
    const auto* named = std::getenv ("TOVRELIN_VST3_PRESETS_UNDER_TEST");
    return juce::File (named != nullptr ? juce::String (named) : juce::String (TOVRELIN_VST3_PRESETS)).getChildFile (voicing + ".vstpreset");
}

// Each voicing's .vstpreset, loaded into a fresh instance as a VST3 host loads a preset
// file, sets the voicing's row (with the engine and input gain of a fresh instance, a
// whole state as it is) and sounds exactly as choosing the voicing in the editor does.
TEST (PluginFormatsVst3, EachVoicingsPresetFileSoundsAsChoosingIt)
{
    const auto& voicings = voicingTable();
    ASSERT_EQ (voicings.size(), 12u) << "the renderer's --list gave no voicing table";
    const auto input = noise (12000, 29);

    for (size_t v = 0; v < voicings.size(); ++v)
    {
        SCOPED_TRACE (voicings[v].name);
        juce::MemoryBlock preset;
        ASSERT_TRUE (vst3PresetFile (voicings[v].name).loadFileAsData (preset)) << vst3PresetFile (voicings[v].name).getFullPathName();

        auto plugin = load ("VST3");
        ASSERT_NE (plugin, nullptr);

        struct PresetLoader : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& file) : data (file) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
            const juce::MemoryBlock& data;
            bool loaded = false;
        } loader (preset);

        plugin->getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << "the host refused the file";

        const auto values = savedValues (*plugin, "VST3");
        expectVoicing (values, v);
        EXPECT_FLOAT_EQ (values.at ("engine"), 0.0f);
        EXPECT_FLOAT_EQ (values.at ("inGain"), 0.0f);

        prepare (*plugin);
        const auto hosted = runHosted (*plugin, input, { 512, 77 });
        const auto chosen = renderInProcess (input, { "--voicing", juce::String ((int) v), "--block", "512,77" });
        EXPECT_GT (chosen.getMagnitude (0, input.getNumSamples()), 0.01f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (hosted.getSample (ch, i), chosen.getSample (ch, i)) << ch << ":" << i;
    }
}

// An engine switch changes the latency; a host learns it as its format tells it (VST3: the
// latency-changed restart; LV2: the latency port, written on the next run).
TEST_P (PluginFormats, AnEngineSwitchReachesTheHostAsItsNewLatency)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    plugin->processBlock (block, midi); // an LV2 host reads the latency port after a run
    const auto& engines = engineTable();
    ASSERT_GE (engines.size(), 2u) << "the renderer's --list gave no engine table";
    dispatchUntil ([&] { return plugin->getLatencySamples() == engines[0].latency; });
    EXPECT_EQ (plugin->getLatencySamples(), engines[0].latency);

    auto* engine = findParameter (*plugin, "Engine");
    ASSERT_NE (engine, nullptr);

    // VST3 carries "not automatable" to the host; JUCE's LV2 has no way to say it.
    if (juce::String (GetParam()) == "VST3")
    {
        EXPECT_FALSE (engine->isAutomatable());
    }

    // Every other engine in turn, then back to the first.
    for (size_t step = 1; step <= engines.size(); ++step)
    {
        const auto row = step % engines.size();
        const auto latency = engines[row].latency;
        SCOPED_TRACE (engines[row].name);
        engine->setValueNotifyingHost ((float) row / (float) (engines.size() - 1));

        EXPECT_TRUE (dispatchUntil ([&] { return plugin->getLatencySamples() == latency; }, [&]
                                    {
                                        block.clear();
                                        plugin->processBlock (block, midi);
                                    }));
        EXPECT_EQ (plugin->getLatencySamples(), latency);
    }

    plugin->releaseResources();
}

// Hosts have prepared at 0 Hz (the VST3 inside setActive, the LV2 inside instantiate):
// each odd rate returns at once and leaves the plug-in silent, and the next prepare at a
// usable rate brings the impulse back exactly as late as ever.
TEST_P (PluginFormats, AnOddPrepareLeavesItSilentUntilAUsableOne)
{
    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        auto plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);
        auto* mix = findParameter (*plugin, "Mix");
        ASSERT_NE (mix, nullptr);
        mix->setValueNotifyingHost (0.0f);

        plugin->prepareToPlay (rate, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);
        for (int b = 0; b < 8; ++b) // past the latency, where the dry path would sound
        {
            block = noise (512, b);
            plugin->processBlock (block, midi);
            EXPECT_EQ (block.getMagnitude (0, 512), 0.0f) << "block " << b;
        }
        EXPECT_TRUE (std::isfinite (plugin->getTailLengthSeconds()));
        plugin->releaseResources();

        prepare (*plugin);
        std::vector<float> left;
        for (int start = 0; start < 8192; start += 512)
        {
            block.clear();
            if (start == 2560)
                block.setSample (0, 440, 1.0f);
            plugin->processBlock (block, midi);
            left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
        }

        const auto peak = std::max_element (left.begin(), left.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - left.begin(), 3000 + 1536);
        EXPECT_FLOAT_EQ (*peak, 0.5f); // the left half of a mono sum
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Built, PluginFormats, testing::Values ("VST3", "LV2"));

// Steinberg's validator reads the one program through the component's program list and
// fails a program without a name; hosts show it in their preset menus.
TEST (PluginFormatsVst3, TheFactoryProgramHasAName)
{
    auto plugin = load ("VST3");
    ASSERT_NE (plugin, nullptr);

    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Default");
    units->release();
}

// Hosts keep processing for the tail a plug-in reports (offline bounces, "suspend when
// silent"): through the VST3 interface it is getTailSamples, which must be what the
// processor works out for the same settings. The renderer keeps exactly that tail after
// its input, so the length of its output shows the processor's figure.
TEST (PluginFormatsVst3, ReportsTheProcessorsTailInSamples)
{
    for (const auto* reverb : { "0", "0.15", "1" })
    {
        SCOPED_TRACE (reverb);
        auto plugin = load ("VST3");
        ASSERT_NE (plugin, nullptr);
        auto* parameter = findParameter (*plugin, "Reverb");
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (juce::String (reverb).getFloatValue());
        prepare (*plugin);
        const auto hosted = juce::roundToInt (plugin->getTailLengthSeconds() * 48000.0);

        const auto folder = juce::File::createTempFile ("tovrelin-tail-test");
        folder.createDirectory();
        const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
        {
            juce::AudioBuffer<float> silence (2, 4800);
            silence.clear();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (in), 48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (silence, 0, 4800);
        }

        juce::ChildProcess render;
        ASSERT_TRUE (render.start (juce::StringArray { TOVRELIN_RENDER, in.getFullPathName(), out.getFullPathName(), "--quiet", "--set",
                                                       juce::String ("reverb=") + reverb }));
        render.readAllProcessOutput();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (out), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (hosted, (int) reader->lengthInSamples - 4800);
        EXPECT_GT (hosted, 4800);
        reader.reset();
        folder.deleteRecursively();
    }
}

// What LV2 hosts read of each choice: its scale points, at the values the parameter takes
// (its range is the plain one, 0 to 11 for the voicings) and named as the choices.
TEST (PluginFormatsLv2, TheDescriptionNamesEveryChoiceAtItsValue)
{
    const auto ttl = juce::File (TOVRELIN_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString().toStdString();
    ASSERT_FALSE (ttl.empty());

    std::vector<std::string> engineNames;
    for (const auto& row : engineTable())
        engineNames.push_back (row.name);
    ASSERT_GE (engineNames.size(), 2u) << "the renderer's --list gave no engine table";

    const std::pair<const char*, std::vector<std::string>> choices[] = {
        { "Instrument", { "Organ", "String Machine", "Synth Brass", "Octave Bass", "Cello (Bowed)", "Shimmer 12-String", "Trumpet",
                          "Saxophone", "Flute", "Pipe Organ", "Warm Pad", "Accordion Musette" } },
        { "Engine", engineNames },
    };

    for (const auto& [label, names] : choices)
    {
        SCOPED_TRACE (label);
        // The parameter's description runs from its label to the next blank line.
        const auto start = ttl.find (std::string ("rdfs:label \"") + label + "\"");
        ASSERT_NE (start, std::string::npos);
        const auto description = ttl.substr (start, ttl.find ("\n\n", start) - start);

        EXPECT_NE (description.find ("lv2:minimum 0 ;"), std::string::npos);
        EXPECT_NE (description.find ("lv2:maximum " + std::to_string (names.size() - 1)), std::string::npos);

        const std::regex point (R"re(rdfs:label "([^"]*)" ;\s*rdf:value ([-0-9.e+]+) ;)re");
        std::vector<std::pair<std::string, double>> points;
        for (auto it = std::sregex_iterator (description.begin() + 1, description.end(), point); it != std::sregex_iterator(); ++it)
            points.emplace_back ((*it)[1].str(), std::stod ((*it)[2].str()));

        ASSERT_EQ (points.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ (points[i].first, names[i]);
            EXPECT_EQ (points[i].second, (double) i) << names[i];
        }
    }
}

TEST (PluginBinaries, HaveNoUndefinedSymbols)
{
    const juce::File vst3 (vst3Bundle()), lv2 (TOVRELIN_LV2_BUNDLE);
    const juce::File binaries[] = { vst3.getChildFile ("Contents/x86_64-linux/Tovrelin.so"), lv2.getChildFile ("libTovrelin.so") };

    for (const auto& binary : binaries)
    {
        SCOPED_TRACE (binary.getFullPathName());
        ASSERT_TRUE (binary.existsAsFile());

        juce::ChildProcess ldd;
        ASSERT_TRUE (ldd.start (juce::StringArray { "ldd", "-r", binary.getFullPathName() }));
        const auto report = ldd.readAllProcessOutput();
        EXPECT_FALSE (report.contains ("undefined symbol")) << report;
        EXPECT_FALSE (report.contains ("not found")) << report;
    }
}

// Blocks of any length through the shipped wrappers, which are built from Debian's JUCE with
// cmake/juce.patch. Without it the VST3 makes heap calls in every block, a
// block longer than the host announced makes the VST3 write past its scratch buffers, and the
// LV2 reallocates its own buffer on the audio thread for any block longer than the one before.
// These run in a host prepared for 512 samples.
namespace
{
struct BlockPattern
{
    const char* name;
    std::vector<int> blocks; // cycled through
};

const BlockPattern preparedSize { "Prepared", { 512 } };
const BlockPattern aThird { "AThird", { 170 } };
const BlockPattern fourTimesLonger { "FourTimesLonger", { 2048 } };
const BlockPattern eightTimesLonger { "EightTimesLonger", { 4096 } };
// A full block after a shorter one, and long blocks that are not a multiple of the prepared size.
const BlockPattern mixed { "Mixed", { 170, 512, 4096, 77, 1500, 2048, 512 } };

void PrintTo (const BlockPattern& pattern, std::ostream* out) { *out << pattern.name; }

// Settings that bring in the deepest voice, the vibrato and the reverb.
void setSomeStages (juce::AudioPluginInstance& plugin)
{
    for (const auto& [name, value] : { std::pair { "Sub -2 Oct", 0.5f }, std::pair { "Vibrato", 0.4f }, std::pair { "Reverb", 0.3f } })
    {
        auto* parameter = findParameter (plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
}

class HostedBlocks : public testing::TestWithParam<std::tuple<std::string, BlockPattern>>
{
};

std::string caseName (const testing::TestParamInfo<HostedBlocks::ParamType>& info)
{
    return std::get<0> (info.param) + "_" + std::get<1> (info.param).name;
}
} // namespace

// What the next two tests count: calls made inside the loaded binary, not the host's own.
TEST_P (PluginFormats, HeapCallsCountedAreThePluginsAndNotTheHosts)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    heapCalls::findPluginCode();

    {
        heapCalls::Counter counter;
        std::vector<float> hostSide (1000);
        juce::HeapBlock<float> alsoHostSide (1000);
        EXPECT_EQ (counter.count(), 0);
    }

    heapCalls::Counter counter;
    juce::MemoryBlock state;
    plugin->getStateInformation (state); // the plug-in writes its state as XML
    EXPECT_GT (counter.count(), 0);
}

TEST_P (HostedBlocks, NoHeapCallInsideTheProcessCall)
{
    const auto& [format, pattern] = GetParam();
    auto plugin = load (format.c_str());
    ASSERT_NE (plugin, nullptr);
    heapCalls::findPluginCode();
    setSomeStages (*plugin);
    prepare (*plugin);

    auto* tone = findParameter (*plugin, "Tone");
    ASSERT_NE (tone, nullptr);

    const auto input = noise (48000, 29);
    juce::AudioBuffer<float> block (2, 4096);
    juce::MidiBuffer midi;
    std::map<int, long> callsByBlockLength;

    for (int start = 0, b = 0; start < input.getNumSamples(); ++b)
    {
        if (b % 3 == 0) // host automation, which the plug-in applies inside its process call
            tone->setValueNotifyingHost ((float) (b % 11) / 10.0f);

        const auto n = juce::jmin (pattern.blocks[(size_t) b % pattern.blocks.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            view.copyFrom (ch, 0, input, ch, start, n);

        long calls = 0;
        {
            heapCalls::Counter counter;
            plugin->processBlock (view, midi);
            calls = counter.count();
        }

        if (calls != 0)
            callsByBlockLength[n] += calls;
        start += n;
    }

    plugin->releaseResources();

    std::string found;
    for (const auto& [length, calls] : callsByBlockLength)
        found += " " + std::to_string (calls) + " in blocks of " + std::to_string (length) + ";";
    EXPECT_TRUE (callsByBlockLength.empty()) << "heap calls inside the plug-in:" << found;
}

INSTANTIATE_TEST_SUITE_P (Built,
                          HostedBlocks,
                          testing::Combine (testing::Values (std::string ("VST3"), std::string ("LV2")),
                                            testing::Values (preparedSize, aThird, fourTimesLonger, eightTimesLonger, mixed)),
                          caseName);

// Also run under valgrind's memcheck by CTest: a read or write past a buffer fails there.
class LongBlocks : public HostedBlocks
{
};

TEST_P (LongBlocks, OutputEqualsTheSameStreamInPreparedSizeBlocks)
{
    const auto& [format, pattern] = GetParam();
    auto plugin = load (format.c_str()), reference = load (format.c_str());
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (reference, nullptr);
    setSomeStages (*plugin);
    setSomeStages (*reference);
    prepare (*plugin);
    prepare (*reference);

    const auto input = noise (24000, 31);
    const auto hosted = runHosted (*plugin, input, pattern.blocks);
    const auto expected = runHosted (*reference, input, preparedSize.blocks);

    EXPECT_GT (expected.getMagnitude (0, input.getNumSamples()), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (hosted.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
}

INSTANTIATE_TEST_SUITE_P (Built,
                          LongBlocks,
                          testing::Combine (testing::Values (std::string ("VST3"), std::string ("LV2")),
                                            testing::Values (fourTimesLonger, eightTimesLonger, mixed)),
                          caseName);
