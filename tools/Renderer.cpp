#include "Renderer.h"

#include "editor/PluginEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

Rendered renderThroughTovrelin (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                const std::function<void (double)>& progress)
{
    const auto inputs = input.getNumChannels();
    const auto outputs = settings.outputChannels;

    TovrelinProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));

    if (inputs < 1 || inputs > 2 || ! processor.setBusesLayout (layout))
        throw tools::Failure ("Tovrelin takes a mono or stereo input, not " + juce::String (inputs) + " channels");

    if (settings.voicing)
        TovrelinEditor::applyVoicing (processor, *settings.voicing);

    for (const auto& [id, value] : settings.parameterValues)
        tools::setParameter (processor, id, value);

    // Timed writes, checked before anything runs and kept in time order (writes at the
    // same time in the order given).
    struct Write
    {
        juce::int64 sample;
        juce::RangedAudioParameter* parameter;
        float normalised;
    };
    std::vector<Write> writes;
    const auto inputSeconds = input.getNumSamples() / sampleRate;

    for (const auto& w : settings.automation)
    {
        if (! (w.seconds >= 0.0 && w.seconds <= inputSeconds))
            throw tools::Failure ("--set " + w.parameterId + "=" + w.plainValue + "@" + juce::String (w.seconds)
                                  + ": the time must lie within the input's " + juce::String (inputSeconds, 3) + " s");

        const auto [parameter, normalised] = tools::hostWrite (processor, w.parameterId, w.plainValue);

        if (! parameter->isAutomatable())
            throw tools::Failure ("--set " + w.parameterId + "=" + w.plainValue + "@" + juce::String (w.seconds) + ": " + w.parameterId
                                  + " is not automatable (hosts cannot follow its change while they play); set it without @");

        writes.push_back ({ (juce::int64) std::floor (w.seconds * sampleRate), parameter, normalised });
    }

    std::stable_sort (writes.begin(), writes.end(), [] (const Write& a, const Write& b) { return a.sample < b.sample; });
    auto nextWrite = writes.begin();

    const auto largestBlock = *std::max_element (settings.blockSizes.begin(), settings.blockSizes.end());
    processor.setRateAndBufferSizeDetails (sampleRate, largestBlock);
    processor.prepareToPlay (sampleRate, largestBlock);

    // The tail the plug-in reports for each setting the render passes through, the longest.
    auto tailSeconds = processor.getTailLengthSeconds();
    if (! settings.tailSeconds && ! writes.empty())
    {
        std::vector<float> before;
        for (const auto& w : writes)
            before.push_back (w.parameter->getValue());

        for (const auto& w : writes)
        {
            w.parameter->setValueNotifyingHost (w.normalised);
            tailSeconds = juce::jmax (tailSeconds, processor.getTailLengthSeconds());
        }

        for (size_t i = writes.size(); i-- > 0;)
            writes[i].parameter->setValueNotifyingHost (before[i]);
    }

    const auto length = input.getNumSamples();
    const auto skip = settings.raw ? 0 : processor.getLatencySamples();
    const auto tail = settings.raw ? 0 : juce::roundToInt (settings.tailSeconds.value_or (tailSeconds) * sampleRate);
    const auto total = length + skip + tail;

    juce::AudioBuffer<float> block (juce::jmax (inputs, outputs), largestBlock);
    juce::AudioBuffer<float> output (outputs, total - skip);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < total; ++index)
    {
        const auto n = juce::jmin (settings.blockSizes[(size_t) index % settings.blockSizes.size()], total - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), n);
        view.clear();

        const auto fromInput = juce::jlimit (0, n, length - start);
        for (int ch = 0; ch < inputs; ++ch)
            view.copyFrom (ch, 0, input, ch, start, fromInput);

        for (; nextWrite != writes.end() && nextWrite->sample < start + n; ++nextWrite)
            nextWrite->parameter->setValueNotifyingHost (nextWrite->normalised);

        processor.processBlock (view, midi);

        // Keep what lies after the latency's head.
        const auto first = juce::jmax (start, skip);
        if (first < start + n)
            for (int ch = 0; ch < outputs; ++ch)
                output.copyFrom (ch, first - skip, view, ch, first - start, start + n - first);

        start += n;

        if (progress)
            progress ((double) start / total);
    }

    processor.releaseResources();
    return { std::move (output), processor.apvts.getRawParameterValue (parameterIds::outGain)->load() };
}

std::optional<Clipping> findClipping (const Rendered& rendered)
{
    const auto& audio = rendered.audio;
    auto peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));

    if (peak <= 1.0f)
        return std::nullopt;

    // The output gain is the last stage, so the peak moves with it decibel for decibel;
    // lowered in the parameter's steps of 0.1 dB, with one step to spare.
    const auto peakDb = juce::Decibels::gainToDecibels (peak);
    const auto lowerBy = std::ceil (peakDb * 10.0f) / 10.0f + 0.1f;
    return Clipping { peakDb, juce::jmax (-24.0f, rendered.outGainDb - lowerBy) };
}

juce::String Clipping::note() const
{
    return "the output peaks at +" + juce::String (peakDb, 1) + " dBFS: the float WAV keeps that, but a fixed-point conversion "
         + "would clip it; try --set outGain=" + juce::String (fittingOutGainDb, 1);
}

AudioFile readAudioFile (const juce::File& file)
{
    if (! file.existsAsFile())
        throw tools::Failure ("cannot read " + file.getFullPathName() + ": no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        if (! file.hasReadAccess() || file.createInputStream() == nullptr)
            throw tools::Failure ("cannot read " + file.getFullPathName() + ": permission denied");

        throw tools::Failure ("cannot read " + file.getFullPathName() + ": not a WAV, AIFF, FLAC or Ogg Vorbis file");
    }

    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw tools::Failure ("cannot read " + file.getFullPathName() + ": too long");

    AudioFile audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (audio.samples.getNumSamples() == 0)
        throw tools::Failure ("cannot render " + file.getFullPathName() + ": it holds no samples");

    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
        throw tools::Failure ("cannot read " + file.getFullPathName() + ": the audio data is damaged");

    return audio;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        throw tools::Failure ("cannot write " + file.getFullPathName() + ": it is a folder");

    if (! folder.isDirectory())
        throw tools::Failure ("cannot write " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    const auto temporary = folder.getNonexistentChildFile ("." + file.getFileName() + ".partial", ".wav", false);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (! stream->openedOk())
            throw tools::Failure ("cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
        {
            stream.reset();
            temporary.deleteFile();
            throw tools::Failure ("cannot write " + file.getFullPathName() + ": WAV does not take this rate or channel count");
        }

        stream.release(); // the writer owns it now
        const auto written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        writer.reset();

        if (! written)
        {
            temporary.deleteFile();
            throw tools::Failure ("cannot write " + file.getFullPathName() + ": the disk refused the data");
        }
    }

    if (! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        throw tools::Failure ("cannot write " + file.getFullPathName() + ": the finished file could not be moved into place");
    }
}
