/*
 * Implements HostHarness and the free test helpers. The constructor fixes the bus layout. run and
 * runWithHook pass each block from runInBlocks to processBlock or processBlockBypassed, together
 * with the harness's MidiBuffer, which nothing here fills. The helpers write parameters through
 * their ranges, identify which voicing a chain has installed, and step JUCE's message loop on the
 * calling thread.
 */
#include "HostHarness.h"
#include "ChainHarness.h"

namespace juce
{
// JUCE's own step of its message loop (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

#include <stdexcept>

HostHarness::HostHarness (int numIn, int numOut)
    : plugin (std::make_unique<TovrelinProcessor>()), inputs (numIn), outputs (numOut)
{
    // Zero channels becomes a disabled bus; 1 and 2 become the canonical mono and stereo sets.
    auto setOf = [] (int channels)
    {
        return channels == 0 ? juce::AudioChannelSet::disabled()
                             : juce::AudioChannelSet::canonicalChannelSet (channels);
    };

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setOf (inputs));
    layout.outputBuses.add (setOf (outputs));
    // Throws rather than carry on, so a test never runs on a layout other than the one it asked
    // for.
    if (! plugin->setBusesLayout (layout))
        throw std::runtime_error ("bus layout refused");
}

void HostHarness::prepare (double sampleRate, int maximumBlockSize)
{
    // The rate and block size are recorded first, so the processor already reports them while
    // prepareToPlay runs, as under a host.
    plugin->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    plugin->prepareToPlay (sampleRate, maximumBlockSize);
}

void HostHarness::set (const char* parameterId, float plainValue)
{
    setParameter (*plugin, parameterId, plainValue);
}

float HostHarness::get (const char* parameterId) const
{
    // This is the tree's raw atomic value, which is the plain value rather than the normalised
    // one.
    return plugin->apvts.getRawParameterValue (parameterId)->load();
}

juce::AudioBuffer<float> HostHarness::run (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                           bool bypassed)
{
    // The hook ignores where each block falls and gives the same bypass state to every block.
    return runWithHook (input, blockSizes, [bypassed] (int, int) { return bypassed; });
}

juce::AudioBuffer<float> HostHarness::runWithHook (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                                   const BlockHook& hook)
{
    return runInBlocks (input, inputs, outputs, blockSizes, [&] (juce::AudioBuffer<float>& block, int index, int start)
    {
        if (hook (index, start))
            plugin->processBlockBypassed (block, midi);
        else
            plugin->processBlock (block, midi);
    });
}


int installedVoicing (const TovrelinProcessor& processor)
{
    const auto& f = processor.getChain().getFormantFilter();
    const auto& b = processor.getChain().getBreathNoise();

    // Candidates are tried in order: first -1, the default-constructed row, then each voicing.
    // Each is redesigned at the filter's current rate and compared exactly on band count, low cut,
    // breath colour and then every band. Exact equality holds because the same design function
    // built the installed set. If two voicings design identically, the lower index wins.
    for (int v = -1; v < (int) voicings.size(); ++v)
    {
        const auto d = voicing::design (v < 0 ? VoicingRow {} : voicings[(size_t) v].filters, f.getSampleRate());
        bool match = f.getNumBands() == d.numBands && f.getLowCut() == d.lowCut && b.getColour() == d.colour;

        for (int i = 0; match && i < d.numBands; ++i)
            match = f.getBand (i) == d.bands[(size_t) i];

        if (match)
            return v;
    }

    // No candidate matched on every coefficient.
    return -2;
}

void setParameter (TovrelinProcessor& processor, const char* parameterId, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (parameterId);

    // An unknown id throws with its name, so a misspelt id fails the test instead of dereferencing
    // null.
    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + parameterId);

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::MemoryBlock stateWithVoicing (int voicing)
{
    // A throwaway processor, so the saved state holds defaults for everything except preset.
    TovrelinProcessor p;
    setParameter (p, parameterIds::preset, (float) voicing);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void dispatchPendingMessages()
{
    // Each call with true runs one waiting message and returns false once none is left. Messages
    // posted while dispatching are run as well.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

bool runMessageLoopUntil (const std::function<bool()>& done, double limitSeconds)
{
    // The deadline is in milliseconds. done is checked before each step, so a condition that
    // already holds returns true without dispatching anything. While the queue is idle, the loop
    // sleeps 1 ms instead of spinning.
    const auto limit = juce::Time::getMillisecondCounterHiRes() + 1000.0 * limitSeconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > limit)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void setEveryStageActive (TovrelinProcessor& processor)
{
    using namespace parameterIds;
    // Values are plain, in each parameter's own units. Each goes through setParameter, so it is
    // converted through that parameter's range.
    const std::pair<const char*, float> settings[] = {
        { inGain, 3.0f },   { direct, 0.8f },  { sub2, 0.5f },    { sub, 0.6f },       { up, 0.5f },
        { up2, 0.4f },      { drive, 0.4f },   { tone, 6000.0f }, { body, 0.8f },      { dynamics, 0.6f },
        { attack, 0.3f },   { vibrato, 0.5f }, { breath, 0.4f },  { ensemble, 0.7f },  { reverb, 0.5f },
        { mix, 0.8f },      { outGain, -3.0f },
    };

    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);
}

void setEveryStageActive (HostHarness& host)
{
    setEveryStageActive (host.processor());
}

ChainSettings everyStageActive()
{
    // The settings come from a real processor, so ChainHarness runs exactly what the processor
    // would hand its chain.
    TovrelinProcessor processor;
    setEveryStageActive (processor);
    return processor.chainSettings();
}
