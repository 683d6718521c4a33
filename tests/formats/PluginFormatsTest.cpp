#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>


namespace
{
struct Format
{
    const char* name;
    const char* binaryPath; // the shared object inside the bundle
};

std::unique_ptr<juce::AudioPluginInstance> load (const char* formatName)
{
    juce::OwnedArray<juce::PluginDescription> found;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;

    if (juce::String (formatName) == "VST3")
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier = TOVRELIN_VST3_BUNDLE;
    }
    else
    {
        // The LV2 host scans folders of bundles and names plug-ins by URI.
        format = std::make_unique<juce::LV2PluginFormat>();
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

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

class PluginFormats : public testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (PluginFormats, LoadsWithItsIdentityParametersAndLatency)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Tovrelin");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // Eighteen of ours plus the wrapper's own bypass.
    EXPECT_EQ (plugin->getParameters().size(), 19);
    for (const auto* name : { "Input Gain", "Instrument", "Direct", "Sub -2 Oct", "Sub -1 Oct", "Up +1 Oct", "Up +2 Oct", "Drive", "Tone",
                              "Body", "Dynamics", "Attack / Swell", "Vibrato", "Breath", "Ensemble", "Reverb", "Mix", "Output Gain" })
        EXPECT_NE (findParameter (*plugin, name), nullptr) << name;

    prepare (*plugin);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi); // LV2 reports latency through an output port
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

INSTANTIATE_TEST_SUITE_P (Built, PluginFormats, testing::Values ("VST3", "LV2"));

TEST (PluginBinaries, HaveNoUndefinedSymbols)
{
    const juce::File vst3 (TOVRELIN_VST3_BUNDLE), lv2 (TOVRELIN_LV2_BUNDLE);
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
