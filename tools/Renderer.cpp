#include "Renderer.h"

#include "plugin/Voicings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>

namespace
{
tools::Failure notMonoOrStereo (juce::int64 channels)
{
    return tools::Failure ("Tovrelin takes a mono or stereo input, not " + juce::String (channels) + " channels");
}
} // namespace

namespace
{
// A timed write as the render applies it: at a sample, as a host writes it.
struct Write
{
    juce::int64 sample;
    juce::RangedAudioParameter* parameter;
    float normalised;
};

// The timed writes, checked before anything runs and kept in time order (writes at the
// same time in the order given).
std::vector<Write> scheduleWrites (TovrelinProcessor& processor, const std::vector<TimedWrite>& automation, double inputSeconds,
                                   double sampleRate)
{
    std::vector<Write> writes;

    for (const auto& w : automation)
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
    return writes;
}

// The tail the plug-in reports for each setting the render passes through, the longest;
// the parameters are left as they were.
double longestTailSeconds (TovrelinProcessor& processor, const std::vector<Write>& writes)
{
    auto tailSeconds = processor.getTailLengthSeconds();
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

    return tailSeconds;
}

// Runs `total` samples (the input, then silence) through the prepared processor in the
// settings' block sizes, applying the writes as they fall due, and keeps what comes after
// the first `skip` samples.
juce::AudioBuffer<float> runBlocks (TovrelinProcessor& processor, const juce::AudioBuffer<float>& input, const RenderSettings& settings,
                                    const std::vector<Write>& writes, int skip, int total, const std::function<void (double)>& progress)
{
    const auto inputs = input.getNumChannels(), outputs = settings.outputChannels, length = input.getNumSamples();
    const auto largestBlock = *std::max_element (settings.blockSizes.begin(), settings.blockSizes.end());
    juce::AudioBuffer<float> block (juce::jmax (inputs, outputs), largestBlock);
    juce::AudioBuffer<float> output (outputs, total - skip);
    juce::MidiBuffer midi;
    auto nextWrite = writes.begin();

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

    return output;
}
} // namespace

Rendered renderThroughTovrelin (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                const std::function<void (double)>& progress)
{
    const auto inputs = input.getNumChannels();

    TovrelinProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (settings.outputChannels));

    if (inputs < 1 || inputs > 2 || ! processor.setBusesLayout (layout))
        throw notMonoOrStereo (inputs);

    if (settings.voicing)
        applyVoicing (processor, *settings.voicing);

    for (const auto& [id, value] : settings.parameterValues)
        tools::setParameter (processor, id, value);

    const auto writes = scheduleWrites (processor, settings.automation, input.getNumSamples() / sampleRate, sampleRate);

    const auto largestBlock = *std::max_element (settings.blockSizes.begin(), settings.blockSizes.end());
    processor.setRateAndBufferSizeDetails (sampleRate, largestBlock);
    processor.prepareToPlay (sampleRate, largestBlock);

    const auto tailSeconds = settings.tailSeconds ? *settings.tailSeconds : longestTailSeconds (processor, writes);
    const auto skip = settings.raw ? 0 : processor.getLatencySamples();
    const auto tail = settings.raw ? 0 : juce::roundToInt (tailSeconds * sampleRate);
    auto output = runBlocks (processor, input, settings, writes, skip, input.getNumSamples() + skip + tail, progress);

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

namespace
{
// Tells how many bytes a reader asked for beyond the end of the file: the WAV and AIFF
// readers fill what a file lacks with silence and report success.
class ShortfallCountingStream final : public juce::InputStream
{
public:
    explicit ShortfallCountingStream (std::unique_ptr<juce::InputStream> file) : source (std::move (file)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto got = source->read (destination, bytes);
        missing += bytes - juce::jmax (0, got);
        return got;
    }

    juce::int64 missing = 0;

private:
    std::unique_ptr<juce::InputStream> source;
};

// The formats the renderer reads, tried in turn on the file's content whatever its name.
// WAV and AIFF hold plain frames, whose count their header announces; FLAC and Ogg
// Vorbis compress them.
struct InputFormats
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat oggVorbis;

    struct Entry
    {
        juce::AudioFormat* format;
        bool plainFrames;
    };

    std::array<Entry, 4> all() { return { { { &wav, true }, { &aiff, true }, { &flac, false }, { &oggVorbis, false } } }; }
};

// At most this many frames a byte in a compressed file: FLAC's and Vorbis's frames of
// silence take a few bytes for several thousand samples.
constexpr juce::int64 compressedFramesPerByte = 8192;

// The highest rate the renderer takes: the plug-in's delay lines and reverb grow with the
// rate, so a header's 2 GHz would take gigabytes for a few samples.
constexpr double highestRate = 2.0e6;

// The longest input the renderer takes, in frames: the block buffers index with int.
constexpr juce::int64 longestInput = std::numeric_limits<int>::max() / 2;

// JUCE 7.0.5's WAV and AIFF readers sign-extend the 16-bit channel count, so a header's
// 65535 (or AIFF's -1) comes back as 4294967295: show the header's own value.
juce::int64 headerChannelCount (unsigned int reported)
{
    return reported > 0xffffu ? (juce::int64) (reported & 0xffffu) : (juce::int64) reported;
}

juce::String seconds (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}
} // namespace

namespace
{
// An open reader of a file, the stream counting what it lacks, and whether it holds plain
// frames (WAV, AIFF).
struct OpenedFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortfallCountingStream* stream = nullptr; // owned by the reader
    bool plainFrames = false;
};

OpenedFile openReader (const juce::File& file)
{
    const auto name = file.getFullPathName();

    if (file.isDirectory())
        throw tools::Failure ("cannot read " + name + ": it is a folder");

    if (! file.existsAsFile())
        throw tools::Failure ("cannot read " + name + ": no such file");

    auto opened = file.createInputStream();
    if (! file.hasReadAccess() || opened == nullptr)
        throw tools::Failure ("cannot read " + name + ": permission denied");

    auto stream = std::make_unique<ShortfallCountingStream> (std::move (opened));
    InputFormats formats;

    for (const auto& entry : formats.all())
    {
        stream->setPosition (0);
        std::unique_ptr<juce::AudioFormatReader> reader (entry.format->createReaderFor (stream.get(), false));
        if (reader != nullptr)
            return { std::move (reader), stream.release(), entry.plainFrames }; // the reader owns the stream now
    }

    throw tools::Failure ("cannot read " + name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file");
}

// How many frames to read: what the header announces, checked before anything is sized
// from it, as far as the file can hold.
juce::int64 framesToRead (const OpenedFile& opened, const juce::File& file)
{
    const auto name = file.getFullPathName();
    const auto& reader = *opened.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
        throw notMonoOrStereo (headerChannelCount (reader.numChannels));

    const auto rate = reader.sampleRate;
    if (! (rate > 0.0 && rate <= highestRate))
        throw tools::Failure ("cannot read " + name + ": its header gives a sample rate of " + juce::String::formatted ("%.0f", rate)
                              + " Hz; the renderer takes rates up to " + juce::String (highestRate / 1.0e6) + " MHz");

    // These readers divide by a frame's size and step through the file a frame at a time.
    if (opened.plainFrames && (reader.bitsPerSample < 8 || reader.bitsPerSample > 32))
        throw tools::Failure ("cannot read " + name + ": its header gives " + juce::String (reader.bitsPerSample)
                              + "-bit samples; it takes 8 to 32");

    const auto bytesPerFrame = (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);
    const auto announced = reader.lengthInSamples;
    const auto fileCanHold = opened.plainFrames ? file.getSize() / bytesPerFrame : file.getSize() * compressedFramesPerByte;

    if (! opened.plainFrames && announced > fileCanHold)
        throw tools::Failure ("cannot read " + name + ": its header announces " + seconds (announced, rate)
                              + ", more than a file of its size can hold");

    // A plain file that ends early is read as far as it goes.
    const auto toRead = std::min (announced, fileCanHold);

    if (toRead > longestInput)
        throw tools::Failure ("cannot read " + name + ": too long");

    if (toRead <= 0)
        throw tools::Failure ("cannot render " + name + ": it holds no samples");

    return toRead;
}
} // namespace

AudioFile readAudioFile (const juce::File& file)
{
    const auto name = file.getFullPathName();
    const auto opened = openReader (file);
    const auto toRead = framesToRead (opened, file);
    auto& reader = *opened.reader;

    AudioFile audio;
    audio.sampleRate = reader.sampleRate;
    audio.samples.setSize ((int) reader.numChannels, (int) toRead);
    opened.stream->missing = 0;

    if (! reader.read (&audio.samples, 0, (int) toRead, 0, true, true))
        throw tools::Failure ("cannot read " + name + ": the audio data is damaged");

    // What the file lacks, those readers filled with silence.
    if (opened.plainFrames && opened.stream->missing > 0)
    {
        const auto bytesPerFrame = (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);
        const auto held = toRead - (opened.stream->missing + bytesPerFrame - 1) / bytesPerFrame;
        const auto announced = reader.lengthInSamples;

        if (held <= 0)
            throw tools::Failure ("cannot render " + name + ": it holds no samples, though its header announces " + seconds (announced, audio.sampleRate));

        audio.samples.setSize (audio.samples.getNumChannels(), (int) held, true);
        audio.warning = name + ": the file ends after " + seconds (held, audio.sampleRate) + " of the " + seconds (announced, audio.sampleRate)
                      + " its header announces; rendering what it holds";
    }

    return audio;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        throw tools::Failure ("cannot write " + file.getFullPathName() + ": it is a folder");

    if (! folder.isDirectory())
        throw tools::Failure ("cannot write " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    // Written beside the file under a hidden name and moved into place once whole; the
    // temporary file is deleted whatever happens.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! stream->openedOk())
            throw tools::Failure ("cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            throw tools::Failure ("cannot write " + file.getFullPathName() + ": WAV does not take this rate or channel count");

        stream.release(); // the writer owns it now
        const auto written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        writer.reset();

        if (! written)
            throw tools::Failure ("cannot write " + file.getFullPathName() + ": the disk refused the data");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw tools::Failure ("cannot write " + file.getFullPathName() + ": the finished file could not be moved into place");
}
