// The processor's voicing: the filters follow "preset" whoever writes it, from whichever
// thread, whole, at the next block.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

TEST (Voicing, PrepareInstallsTheVoicingOfThePresetParameter)
{
    HostHarness host;
    host.set (parameterIds::preset, 3.0f);
    host.prepare (96000.0, 256);

    const auto& formant = host.processor().getChain().getFormantFilter();
    const auto d = voicing::design (voicings[3].filters, 96000.0);
    EXPECT_EQ (formant.getNumBands(), 2);
    EXPECT_EQ (formant.getSampleRate(), 96000.0);
    EXPECT_EQ (formant.getBand (0), d.bands[0]);
    EXPECT_EQ (formant.getBand (1), d.bands[1]);
    EXPECT_EQ (formant.getLowCut(), d.lowCut);
    EXPECT_EQ (host.processor().getChain().getBreathNoise().getColour(), d.colour);
}

TEST (Voicing, TheSameVoicingTwiceChangesNothing)
{
    const auto input = signals::noise (20000, 6, 0.5f, 2);
    HostHarness once (2, 2), twice (2, 2);

    for (auto* host : { &once, &twice })
    {
        setEveryStageActive (*host);
        host->set (parameterIds::preset, 7.0f);
        host->prepare (44100.0, 500);
    }

    const auto a = once.run (input, { 500 });
    const auto b = twice.runWithHook (input, { 500 }, [&] (int block, int) {
        if (block == 20)
            twice.set (parameterIds::preset, 7.0f);
        return false;
    });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

// What the host sets is what is heard: a host write of "preset" (automation, a generic
// editor, a recalled preset) installs that voicing's filters at the next block, exactly
// as a write from another thread does, with no state cleared and no knob moved.
TEST (Voicing, AHostChangeOfPresetInstallsItsFilters)
{
    const auto input = signals::noise (48000, 15, 0.4f, 2);
    constexpr int changeAt = 37, block = 256;
    HostHarness automated (2, 2), fromAnotherThread (2, 2);

    for (auto* host : { &automated, &fromAnotherThread })
    {
        setEveryStageActive (*host);
        host->prepare (48000.0, block);
    }

    std::map<juce::String, float> knobsBefore;
    for (auto* p : automated.processor().getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId->paramID != parameterIds::preset)
            knobsBefore[withId->paramID] = automated.get (withId->paramID.toRawUTF8());

    const auto a = automated.runWithHook (input, { block }, [&] (int index, int) {
        if (index == changeAt)
            automated.set (parameterIds::preset, 4.0f);
        return false;
    });
    const auto b = fromAnotherThread.runWithHook (input, { block }, [&] (int index, int) {
        if (index == changeAt)
            std::thread ([&] { fromAnotherThread.set (parameterIds::preset, 4.0f); }).join();
        return false;
    });

    EXPECT_EQ (installedVoicing (automated.processor()), 4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ":" << i;

    for (const auto& [id, value] : knobsBefore)
        EXPECT_EQ (automated.get (id.toRawUTF8()), value) << id;

    // The output did change at that block: Organ and Cello differ.
    HostHarness unchanged (2, 2);
    setEveryStageActive (unchanged);
    unchanged.prepare (48000.0, block);
    const auto c = unchanged.run (input, { block });
    auto firstDifference = -1;
    for (int i = 0; i < input.getNumSamples() && firstDifference < 0; ++i)
        if (c.getSample (0, i) != a.getSample (0, i))
            firstDifference = i;
    EXPECT_GE (firstDifference, changeAt * block);
    EXPECT_LT (firstDifference, (changeAt + 4) * block); // behind the vibrato's 6 ms

    // Saved after the change and restored into a fresh instance: the same filters.
    juce::MemoryBlock saved;
    automated.processor().getStateInformation (saved);
    HostHarness reopened (2, 2);
    reopened.prepare (48000.0, block);
    reopened.processor().setStateInformation (saved.getData(), (int) saved.getSize());
    reopened.run (signals::silence (16, 2), { 16 });
    EXPECT_EQ (installedVoicing (reopened.processor()), 4);
}

// From prepare on, the filters run the voicing "preset" names, and only a change of it
// moves them.
TEST (Voicing, TheFiltersAlwaysRunThePresetsVoicing)
{
    HostHarness host (2, 2);
    host.set (parameterIds::preset, 9.0f);
    host.prepare (48000.0, 128);
    EXPECT_EQ (installedVoicing (host.processor()), 9);

    for (int v = 11; v >= 0; --v)
    {
        host.set (parameterIds::preset, (float) v);
        EXPECT_EQ (installedVoicing (host.processor()), v == 11 ? 9 : v + 1) << "before the block";
        host.run (signals::noise (128, (std::uint32_t) v, 0.3f, 2), { 128 });
        EXPECT_EQ (installedVoicing (host.processor()), v);
    }
}

// A host preset that names program k (the voicings' LV2 presets) chooses voicing k - 1
// exactly as the editor's list does, with the engine and input gain left as they were;
// the one program, 0, and programs past the voicings change nothing.
TEST (Voicing, ProgramsPastTheFirstChooseTheVoicingsAsTheListDoes)
{
    auto savedState = [] (TovrelinProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    };
    auto playerSettings = [] (TovrelinProcessor& p)
    {
        setParameter (p, parameterIds::engine, 1.0f);
        setParameter (p, parameterIds::inGain, -7.5f);
    };

    for (int v = 0; v < (int) voicings.size(); ++v)
    {
        SCOPED_TRACE (voicings[(size_t) v].name);
        TovrelinProcessor byProgram, byList;
        playerSettings (byProgram);
        playerSettings (byList);

        byProgram.setCurrentProgram (v + 1);
        applyVoicing (byList, v);
        EXPECT_EQ (savedState (byProgram), savedState (byList));
        EXPECT_EQ (byProgram.getCurrentProgram(), 0);
    }

    TovrelinProcessor p;
    playerSettings (p);
    applyVoicing (p, 4);
    const auto before = savedState (p);
    for (const auto program : { 0, -1, (int) voicings.size() + 1, 1000 })
    {
        p.setCurrentProgram (program);
        EXPECT_EQ (savedState (p), before) << program;
    }
}
