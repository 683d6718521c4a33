/*
 * Tests the processor's host-facing shell with no audio passing through it: which bus layouts it
 * accepts, its default buses, the fixed answers hosts query, the latency reported after prepare,
 * the editor it creates, and the engine a new instance starts on for each wrapper type. The
 * bus-layout test is driven by the layoutCases table, one entry per layout. Every test constructs
 * its own processor, and the wrapper test resets JUCE's process-wide setting for the type of the
 * next plug-in, so that later instances do not inherit it.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* description;
    std::optional<Set> input;  // nullopt: no input bus at all
    std::optional<Set> output; // nullopt: no output bus at all
    // The answer isBusesLayoutSupported must give for this layout.
    bool accepted;
};

// The rule the table encodes: the output must be mono or stereo, and the input may be mono,
// stereo, disabled or absent. A single discrete channel is not the same set as mono, so it is
// refused on either side.
const LayoutCase layoutCases[] = {
    { "stereo -> stereo", Set::stereo(), Set::stereo(), true },
    { "mono -> mono", Set::mono(), Set::mono(), true },
    { "mono -> stereo", Set::mono(), Set::stereo(), true },
    { "stereo -> mono", Set::stereo(), Set::mono(), true },
    { "disabled -> stereo", Set::disabled(), Set::stereo(), true },
    { "absent -> mono", std::nullopt, Set::mono(), true },
    { "stereo -> disabled", Set::stereo(), Set::disabled(), false },
    { "stereo -> absent", Set::stereo(), std::nullopt, false },
    { "stereo -> LCR", Set::stereo(), Set::createLCR(), false },
    { "mono -> 5.1", Set::mono(), Set::create5point1(), false },
    { "LCR -> stereo", Set::createLCR(), Set::stereo(), false },
    { "one discrete channel -> stereo", Set::discreteChannels (1), Set::stereo(), false },
    { "mono -> one discrete channel", Set::mono(), Set::discreteChannels (1), false },
};
} // namespace

TEST (ProcessorShell, BusLayoutRule)
{
    TovrelinProcessor p;

    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.description);
        // Built fresh for each case, so that buses from one case never carry into the next.
        juce::AudioProcessor::BusesLayout layout;
        if (c.input)
            layout.inputBuses.add (*c.input);
        if (c.output)
            layout.outputBuses.add (*c.output);

        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (ProcessorShell, DefaultBusesAreStereoInAndOut)
{
    TovrelinProcessor p;
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    // The bus count is fixed at one input and one output: hosts can neither add nor remove buses.
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));
}

TEST (ProcessorShell, HostFacingAnswersBeforeAnyPrepare)
{
    TovrelinProcessor p;
    EXPECT_EQ (p.getName(), "Tovrelin");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    // Zero before any prepare; the next test shows the value prepare reports.
    EXPECT_EQ (p.getLatencySamples(), 0);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Only one program exists, so selecting program 3 leaves the current program at 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Names asked for outside the single program, above or below it, come back empty.
    EXPECT_TRUE (p.getProgramName (5).isEmpty());
    EXPECT_TRUE (p.getProgramName (-1).isEmpty());
    EXPECT_EQ (p.getProgramName (0), "Default");
    // Renaming is ignored, and the name stays "Default".
    p.changeProgramName (0, "ignored");
    EXPECT_EQ (p.getProgramName (0), "Default");
}

TEST (ProcessorShell, PrepareReportsTheLatencyAtEveryRate)
{
    TovrelinProcessor p;

    // The reported latency is 1536 samples at every rate from 22050 to 192000 Hz, so it does not
    // scale with the sample rate.
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // The same instance is prepared again for each rate, which also checks that a repeat
        // prepare resets the latency.
        p.prepareToPlay (rate, 256);
        EXPECT_EQ (p.getLatencySamples(), 1536) << rate;
    }
}

TEST (ProcessorShell, CreatesAnEditorTheCallerOwns)
{
    TovrelinProcessor p;
    // createEditor hands back a raw pointer that the caller owns; the unique_ptr deletes the
    // editor at the end of the test.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 664);
}

// The Standalone app, which a player plays through, starts with the engine that is least
// late (Live); as a plug-in, in any other wrapper, on the parameter's default (Studio),
// which hosts and saved projects rely on. From the second start on, the app's holder
// restores the state the player left, and that wins.
TEST (ProcessorShell, TheStandaloneStartsWithTheLeastLateEngine)
{
    // setTypeOfNextNewPlugin is static, and the next processor constructed reads it. Resetting it
    // to Undefined right after construction keeps later instances in this binary from picking it
    // up.
    auto made = [] (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto processor = std::make_unique<TovrelinProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    };

    // leastLateEngine must be the index of the engine named "Live".
    EXPECT_STREQ (octaveEngines[(size_t) leastLateEngine].name, "Live");
    EXPECT_EQ (made (juce::AudioProcessor::wrapperType_Standalone)->chosenEngine(), leastLateEngine);

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_VST3,
                                juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_AudioUnit })
        EXPECT_EQ (made (wrapper)->chosenEngine(), 0) << wrapper;

    const auto left = made (juce::AudioProcessor::wrapperType_Standalone);
    // A normalised 0 selects index 0, which is Studio; the save then records the player's choice
    // of Studio.
    left->apvts.getParameter (parameterIds::engine)->setValueNotifyingHost (0.0f);
    juce::MemoryBlock state;
    left->getStateInformation (state);
    const auto next = made (juce::AudioProcessor::wrapperType_Standalone);
    next->setStateInformation (state.getData(), (int) state.getSize());
    // The restored state wins over the Standalone's start on Live.
    EXPECT_EQ (next->chosenEngine(), 0);
}
