// The offline renderer, run as a user runs it.

#include "HostHarness.h"

#include "plugin/Voicings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Holds the exit code and everything the process printed.
struct Result
{
    int exitCode;
    juce::String output;
};

// Runs the executable at TOVRELIN_RENDER with the given arguments. If the process cannot start,
// the result is exit code -1 with the text "could not start", which every test's exit-code check
// then fails on.
Result runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command { TOVRELIN_RENDER };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start" };
    // All output is collected first, then the code waits up to 60 s before reading the exit code.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

// Each test gets a fresh temporary folder, which is deleted with everything in it afterwards, plus
// helpers that write inputs into it and read renders back.
class Renderer : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile gives an unused name inside the temp directory, and the directory is then
        // created under that name.
        folder = juce::File::createTempFile ("tovrelin-render-test");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The format is chosen by extension: .aiff, .flac, or otherwise WAV. The default of 32 bits
    // gives a float WAV. JUCE's writer takes ownership of the stream and finishes the file when it
    // is destroyed at the end of this method.
    juce::String write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 48000.0, int bits = 32)
    {
        const auto file = folder.getChildFile (name);
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension ("aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file.getFullPathName();
    }

    /** Overwrites the bytes at `offset` into the first chunk called `chunk` (past its ID and
        size; for FLAC, past "fLaC" and the first block's header), as a damaged or hostile
        file would hold them. */
    static void damageChunk (const juce::String& path, const char* chunk, size_t offset, std::initializer_list<std::uint8_t> bytes)
    {
        // The ID's first match is found, and the bytes go 8 past it (the 4-byte ID plus the 4-byte
        // size) plus offset. For example, offset 2 in "fmt " skips the format tag and lands on the
        // channel count. An ASSERT failure here returns from this helper only, and the calling
        // test carries on.
        juce::MemoryBlock data;
        ASSERT_TRUE (juce::File (path).loadFileAsData (data));
        const auto* begin = static_cast<const char*> (data.getData());
        const auto* found = std::search (begin, begin + data.getSize(), chunk, chunk + 4);
        ASSERT_NE (found, begin + data.getSize()) << chunk;
        data.copyFrom (std::data (bytes), (int) ((size_t) (found - begin) + 8 + offset), bytes.size());
        ASSERT_TRUE (juce::File (path).replaceWithData (data.getData(), data.getSize()));
    }

    // Returns an empty buffer when no registered format reads the file. Every render read through
    // here is expected to be 32-bit float.
    juce::AudioBuffer<float> read (const juce::String& path, double* rate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        return audio;
    }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder;
};
} // namespace

TEST_F (Renderer, LatencyCompensatedOutputIsAlignedWithTheInputAndKeepsATail)
{
    // With mix at 0 and the latency removed, the impulse must come out at its own index 5000 on
    // both channels, with silence before it. --tail 2 adds 96000 samples, and --quiet leaves
    // stdout empty.
    const auto in = write ("impulse.wav", signals::impulse (20000, 5000, 0.5f));
    const auto result = runRenderer ({ in, path ("out.wav"), "--set", "mix=0", "--quiet", "--tail", "2" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.isEmpty()) << result.output;

    double rate = 0.0;
    const auto out = read (path ("out.wav"), &rate);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 20000 + 2 * 48000);
    EXPECT_EQ (out.getSample (0, 5000), 0.5f);
    EXPECT_EQ (out.getSample (1, 5000), 0.5f);
    EXPECT_EQ (out.getMagnitude (0, 0, 5000), 0.0f);
}

// Without --tail, the output keeps the tail the plug-in reports for the render's
// settings: the longest that its timed writes reach.
TEST_F (Renderer, KeepsTheTailThePlugInReports)
{
    const auto in = write ("impulse.wav", signals::impulse (48000, 5000, 0.5f));
    // Finds the tail that the plug-in itself reports, in samples at 48 kHz, for a given reverb
    // setting.
    auto reportedTail = [] (float reverb)
    {
        HostHarness host (1, 2);
        host.set (parameterIds::reverb, reverb);
        host.prepare (48000.0, 512);
        return juce::roundToInt (host.processor().getTailLengthSeconds() * 48000.0);
    };

    // Each case pairs the settings with the reverb value whose tail the output must keep. That is
    // the largest reverb among the initial value and any timed writes, which is 1 in both timed
    // cases whichever order the writes come in.
    const struct
    {
        juce::StringArray settings;
        float longestReverb;
    } cases[] = {
        { {}, 0.15f },
        { { "--set", "reverb=0" }, 0.0f },
        { { "--set", "reverb=0", "--set", "reverb=1@0.5" }, 1.0f },
        { { "--set", "reverb=1", "--set", "reverb=0.2@0.5" }, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings.joinIntoString (" "));
        juce::StringArray arguments { in, path ("out.wav"), "--quiet" };
        arguments.addArray (c.settings);
        ASSERT_EQ (runRenderer (arguments).exitCode, 0);
        EXPECT_EQ (read (path ("out.wav")).getNumSamples(), 48000 + reportedTail (c.longestReverb));
    }
}

TEST_F (Renderer, RawOutputHasTheInputsLengthAndTheLatency)
{
    // --raw keeps the plug-in's latency, so the impulse lands at 5000 + 1536 = 6536 and the length
    // stays 20000. Without --quiet, the renderer reports that latency.
    const auto in = write ("impulse.wav", signals::impulse (20000, 5000, 0.5f));
    const auto result = runRenderer ({ in, path ("raw.wav"), "--raw", "--set", "mix=0", "--out-channels", "1" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("latency")) << result.output;

    const auto out = read (path ("raw.wav"));
    ASSERT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 20000);
    EXPECT_EQ (out.getSample (0, 5000 + 1536), 0.5f);
}

TEST_F (Renderer, BlockListsGiveTheSameResultAsOneBlockSize)
{
    // The input rate is 44.1 kHz. Exact equality requires that the name "Cello (Bowed)" and the
    // number 4 select the same voicing, and that the block list 64,480,17 gives the same samples
    // as blocks of 512.
    const auto in = write ("noise.wav", signals::noise (30000, 4, 0.4f, 2), 44100.0);
    ASSERT_EQ (runRenderer ({ in, path ("a.wav"), "--voicing", "Cello (Bowed)", "--block", "512", "--quiet" }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ in, path ("b.wav"), "--voicing", "4", "--block", "64,480,17", "--quiet" }).exitCode, 0);

    const auto a = read (path ("a.wav")), b = read (path ("b.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ":" << i;
}

TEST_F (Renderer, VoicingAndSetActAsTheSelectorAndAHost)
{
    // Octave Bass sets "up" to 0; --set afterwards wins; values snap to the step.
    const auto in = write ("sine.wav", signals::sine (48000, 220.0, 48000.0, 0.3f));
    ASSERT_EQ (runRenderer ({ in, path ("a.wav"), "--voicing", "octave bass", "--set", "mix=0.5004", "--tail", "2", "--quiet" }).exitCode, 0);

    // The reference host applies voicing 3 (the one the renderer found by the name "octave bass"),
    // then the same mix write, which snaps to 0.5.
    HostHarness host (1, 2);
    applyVoicing (host.processor(), 3);
    host.set (parameterIds::mix, 0.5004f);
    EXPECT_FLOAT_EQ (host.get (parameterIds::mix), 0.5f);
    host.prepare (48000.0, 512);
    // The input is padded with 1536 + 96000 silent samples, so the host's run covers the latency
    // and the 2 s tail. Rendered sample i is compared with expected sample i + 1536, since the
    // renderer removes that latency. Only channel 0 is compared.
    auto input = signals::silence (48000 + 1536 + 96000);
    input.copyFrom (0, 0, signals::sine (48000, 220.0, 48000.0, 0.3f), 0, 0, 48000);
    const auto expected = host.run (input, { 512 });

    const auto rendered = read (path ("a.wav"));
    ASSERT_EQ (rendered.getNumSamples(), 48000 + 96000);
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        ASSERT_EQ (rendered.getSample (0, i), expected.getSample (0, i + 1536)) << i;
}

// Timed writes land as a host's automation does: at the start of the block that holds
// the time. "preset" moves the voicing's filters; several writes, given in any order.
TEST_F (Renderer, TimedWritesLandAtTheBlockThatHoldsTheTime)
{
    const auto input = signals::noise (48000, 12, 0.3f, 2);
    const auto in = write ("noise.wav", input);

    for (const auto block : { 64, 480, 512, 1000 })
    {
        SCOPED_TRACE (block);
        // The writes are given out of time order, and two preset writes share 0.3 s; the later one
        // must win. The same run is compared for each block size.
        const auto result = runRenderer ({ in, path ("timed.wav"), "--raw", "--quiet", "--block", juce::String (block), "--set",
                                           "body=1", "--set", "mix=0.25@0.5", "--set", "preset=Cello (Bowed)@0.3", "--set",
                                           "preset=2@0.3" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        HostHarness host (2, 2);
        host.set (parameterIds::body, 1.0f);
        host.prepare (48000.0, block);
        // The hook fires at the start of each block. The writes land in the block that holds
        // sample 14400 (0.3 s) or 24000 (0.5 s). For example, 14400 starts block 30 when blocks
        // are 480 samples, and falls inside the block from 14000 when blocks are 1000.
        const auto expected = host.runWithHook (input, { block }, [&] (int, int start) {
            if (start <= 14400 && 14400 < start + block) // 0.3 s: Cello, then Synth Brass
            {
                host.set (parameterIds::preset, 4.0f);
                host.set (parameterIds::preset, 2.0f);
            }
            if (start <= 24000 && 24000 < start + block) // 0.5 s
                host.set (parameterIds::mix, 0.25f);
            return false;
        });

        const auto rendered = read (path ("timed.wav"));
        ASSERT_EQ (rendered.getNumSamples(), 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
                ASSERT_EQ (rendered.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
    }
}

TEST_F (Renderer, BadInputGetsOneLineAndNoFile)
{
    // 4800 samples is 0.1 s at 48 kHz. The timed cases below rely on this: 0.2 s is past the end,
    // and 0.05 s is within it.
    const auto good = write ("good.wav", signals::noise (4800, 1, 0.3f));
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("this is not audio");
    const auto surround = write ("surround.wav", signals::noise (4800, 2, 0.3f, 3));
    const auto empty = write ("empty.wav", signals::silence (0, 2));

    // The channel count's 16 bits at their largest: 65535 in a WAV, -1 in an AIFF.
    const auto manyChannels = write ("many-channels.wav", signals::noise (4800, 1, 0.3f), 48000.0, 16);
    // These 16-bit files are damaged in place. Offset 2 in "fmt " is the channel count, and offset
    // 0 in "COMM" is the AIFF's signed channel count, which reads as -1. The renderer must report
    // both as 65535.
    damageChunk (manyChannels, "fmt ", 2, { 0xff, 0xff });
    const auto negativeChannels = write ("negative-channels.aiff", signals::noise (4800, 1, 0.3f), 48000.0, 16);
    damageChunk (negativeChannels, "COMM", 0, { 0xff, 0xff });
    // A FLAC header announcing 805306368 samples (4.7 hours) for a few kilobytes.
    const auto endless = write ("endless.flac", signals::noise (4800, 1, 0.3f), 48000.0, 16);
    // 805306368 samples / 48000 Hz gives the 16777.22 s that the message must quote.
    damageChunk (endless, "fLaC", 14, { 0x30, 0x00, 0x00, 0x00 });
    // A rate of 2 GHz, which would take the plug-in gigabytes for a few samples.
    const auto fastRate = write ("fast.wav", signals::noise (4800, 1, 0.3f), 48000.0, 16);
    // Offset 4 in "fmt " is the sample rate field, just after the format tag and the channel
    // count.
    damageChunk (fastRate, "fmt ", 4, { 0x00, 0x94, 0x35, 0x77 });
    const auto inputFolder = folder.getChildFile ("takes");
    inputFolder.createDirectory();

    struct Case
    {
        const char* description;
        juce::StringArray arguments;
        const char* mentions;
    };

    // Each case gives the fragment that the renderer's single line of output must contain.
    const Case cases[] = {
        { "missing input", { path ("absent.wav"), path ("out.wav") }, "no such file" },
        { "not audio", { text.getFullPathName(), path ("out.wav") }, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { "three channels", { surround, path ("out.wav") }, "mono or stereo" },
        { "65535 channels in a WAV header", { manyChannels, path ("out.wav") }, "mono or stereo input, not 65535 channels" },
        { "-1 channels in an AIFF header", { negativeChannels, path ("out.wav") }, "mono or stereo input, not 65535 channels" },
        { "a rate of 2 GHz", { fastRate, path ("out.wav") }, "sample rate of 2000000000 Hz; the renderer takes rates up to 2 MHz" },
        { "input is a folder", { inputFolder.getFullPathName(), path ("out.wav") }, "it is a folder" },
        { "a FLAC header announcing hours", { endless, path ("out.wav") }, "announces 16777.22 s, more than a file of its size can hold" },
        { "no samples", { empty, path ("out.wav") }, "holds no samples" },
        { "unknown parameter", { good, path ("out.wav"), "--set", "loudness=3" }, "valid IDs: inGain, preset, direct" },
        { "value out of range", { good, path ("out.wav"), "--set", "tone=20" }, "tone takes 500 to 18000" },
        { "not a number", { good, path ("out.wav"), "--set", "mix=loud" }, "not a number" },
        { "unknown voicing", { good, path ("out.wav"), "--voicing", "Banjo" }, "voicings: Organ, String Machine" },
        { "voicing out of range", { good, path ("out.wav"), "--voicing", "12" }, "unknown voicing" },
        { "output folder missing", { good, path ("nowhere/out.wav") }, "cannot write" },
        { "output is a folder", { good, folder.getFullPathName() }, "it is a folder" },
        { "output is the input", { good, good }, "is the input file" },
        { "bad block size", { good, path ("out.wav"), "--block", "64,0" }, "--block takes positive whole numbers" },
        { "unknown option", { good, path ("out.wav"), "--louder" }, "unknown option" },
        { "negative time", { good, path ("out.wav"), "--set", "mix=0.5@-1" }, "seconds from 0 on" },
        { "time not a number", { good, path ("out.wav"), "--set", "mix=0.5@soon" }, "seconds from 0 on" },
        { "time nan", { good, path ("out.wav"), "--set", "mix=0.5@nan" }, "seconds from 0 on" },
        { "time past the end", { good, path ("out.wav"), "--set", "mix=0.5@0.2" }, "within the input's 0.100 s" },
        { "timed write out of range", { good, path ("out.wav"), "--set", "tone=20@0.05" }, "tone takes 500 to 18000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Files are counted recursively before the run, so any output left anywhere in the folder,
        // even partial output, fails the case.
        const auto before = folder.findChildFiles (juce::File::findFiles, true, "*").size();
        const auto result = runRenderer (c.arguments);

        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (c.mentions)) << result.output;
        // Once trailing whitespace is trimmed, the output must hold no newline at all, so it is
        // exactly one line.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*").size(), before) << "a file was left behind";
    }
}

// A WAV or AIFF file that ends before the audio its header announces renders what it
// holds, exactly as a whole file of that length would, and says so.
TEST_F (Renderer, AFileCutShortRendersWhatItHoldsWithAWarning)
{
    // The input is 2 s of mono noise, so the truncated file's header still announces 2.00 s.
    const auto input = signals::noise (2 * 48000, 7, 0.3f);

    const struct
    {
        const char* extension;
        const char* soundChunk;
        int soundOffset; // from the chunk's ID to its first frame
    } cases[] = { { ".wav", "data", 8 }, { ".aiff", "SSND", 16 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto cut = write (juce::String ("cut") + c.extension, input, 48000.0, 16);
        juce::MemoryBlock data;
        ASSERT_TRUE (juce::File (cut).loadFileAsData (data));
        const auto* begin = static_cast<const char*> (data.getData());
        // soundStart is the byte where the first frame begins: the chunk ID's position plus the
        // distance from the ID to the sound.
        const auto soundStart = (int) (std::search (begin, begin + data.getSize(), c.soundChunk, c.soundChunk + 4) - begin) + c.soundOffset;
        // Cutting the file to 1000 bytes leaves the header intact but the sound short.
        ASSERT_TRUE (juce::File (cut).replaceWithData (data.getData(), 1000));
        // 16-bit mono frames take 2 bytes each, so a soundStart of 44 would leave (1000 - 44) / 2
        // = 478 frames.
        const auto frames = (1000 - soundStart) / 2;

        juce::AudioBuffer<float> held (1, frames);
        held.copyFrom (0, 0, input, 0, 0, frames);
        // A complete file holding exactly the frames that survived serves as the reference, sample
        // for sample.
        const auto whole = write (juce::String ("whole") + c.extension, held, 48000.0, 16);

        // --tail 0 makes the output length equal to the frames held. Without --quiet, the warning
        // is printed.
        const auto result = runRenderer ({ cut, path ("out.wav"), "--tail", "0" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The seconds are quoted to two decimals, so 478 frames would read 0.01 s.
        EXPECT_TRUE (result.output.contains ("the file ends after " + juce::String (frames / 48000.0, 2) + " s of the 2.00 s its header announces"))
            << result.output;

        ASSERT_EQ (runRenderer ({ whole, path ("reference.wav"), "--tail", "0", "--quiet" }).exitCode, 0);
        const auto rendered = read (path ("out.wav")), expected = read (path ("reference.wav"));
        ASSERT_EQ (rendered.getNumSamples(), frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (rendered.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
    }
}

// A float WAV keeps peaks above full scale; the user is told, with an output gain that
// fits, and that gain does fit.
TEST_F (Renderer, SaysWhenTheOutputPeaksAboveFullScaleAndWhichOutputGainFits)
{
    // A 0.8-amplitude sine through Synth Brass must exceed full scale in the float WAV.
    const auto in = write ("loud.wav", signals::sine (48000, 220.0, 48000.0, 0.8f));
    const auto loud = runRenderer ({ in, path ("loud-out.wav"), "--voicing", "Synth Brass" });
    ASSERT_EQ (loud.exitCode, 0) << loud.output;
    EXPECT_TRUE (loud.output.contains ("peaks at +")) << loud.output;
    EXPECT_GT (read (path ("loud-out.wav")).getMagnitude (0, 0, 48000), 1.0f);

    // The suggested gain is the text after "--set outGain=" up to the end of that line, and it
    // must be a plain number.
    const auto suggestion = loud.output.fromFirstOccurrenceOf ("--set outGain=", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_TRUE (suggestion.containsOnly ("-.0123456789") && suggestion.isNotEmpty()) << loud.output;

    // Rendering again with the suggested gain must bring the peak between -0.3 dB (about 0.966)
    // and 1.0, with no warning.
    const auto fitted = runRenderer ({ in, path ("fitted.wav"), "--voicing", "Synth Brass", "--set", "outGain=" + suggestion });
    ASSERT_EQ (fitted.exitCode, 0) << fitted.output;
    EXPECT_FALSE (fitted.output.contains ("peaks at")) << fitted.output;
    const auto out = read (path ("fitted.wav"));
    const auto peak = std::max (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples()));
    EXPECT_LE (peak, 1.0f);
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-0.3f)); // lowered only as far as it takes
}

TEST_F (Renderer, PrintsTheProjectVersion)
{
    const auto result = runRenderer ({ "--version" });
    ASSERT_EQ (result.exitCode, 0);
    // The output must be exactly the program's name, a space and the version macro.
    EXPECT_EQ (result.output.trim(), "tovrelin-render " + juce::String (TOVRELIN_TEST_VERSION));
}

TEST_F (Renderer, ListsParametersAndVoicings)
{
    const auto result = runRenderer ({ "--list" });
    ASSERT_EQ (result.exitCode, 0);
    // The listing must include parameter IDs, voicing names, and the example write "outGain=-1".
    for (const auto* id : { "inGain", "preset", "direct", "sub2", "tone", "attack", "outGain", "Accordion Musette", "outGain=-1" })
        EXPECT_TRUE (result.output.contains (id)) << id;
}

TEST_F (Renderer, DemoWritesEveryVoicingAndAPage)
{
    const auto result = runRenderer ({ "--demo", path ("demo"), "--quiet" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto demo = folder.getChildFile ("demo");
    EXPECT_TRUE (demo.getChildFile ("index.html").existsAsFile());
    EXPECT_TRUE (demo.getChildFile ("00-Dry.wav").existsAsFile());
    // Over its first 15 s, the dry demo file must peak within 1e-5 of -12 dB (about 0.251).
    EXPECT_NEAR (read (demo.getChildFile ("00-Dry.wav").getFullPathName()).getMagnitude (0, 0, 15 * 48000), juce::Decibels::decibelsToGain (-12.0f),
                 1e-5f);

    const auto page = demo.getChildFile ("index.html").loadFileAsString();
    // 1536 samples at 48 kHz is 32.0 ms. Each engine's line shows its own latency in samples.
    EXPECT_TRUE (page.contains ("Studio 1536 samples (32.0 ms)")) << "each engine's measured latency";
    for (const auto& engine : octaveEngines)
        EXPECT_TRUE (page.contains (juce::String (engine.name) + " " + juce::String (engine.latency) + " samples (")) << engine.name;

    const auto names = TovrelinProcessor::getPresetNames();
    for (int v = 0; v < 12; ++v)
    for (size_t engine = 0; engine < octaveEngines.size(); ++engine)
    {
        // The first engine's renders are the voicing's name alone; the others' carry theirs.
        const auto suffix = engine == 0 ? juce::String() : "-" + juce::String (octaveEngines[engine].name);
        // The stem joins a two-digit number, the voicing name with parentheses removed and spaces
        // turned to hyphens, and a suffix. For example, "Cello (Bowed)" at v = 3 becomes
        // "04-Cello-Bowed".
        const auto stem = juce::String (v + 1).paddedLeft ('0', 2) + "-" + names[v].removeCharacters ("()").replaceCharacter (' ', '-') + suffix;
        EXPECT_TRUE (demo.getChildFile (stem + ".wav").existsAsFile()) << stem;
        EXPECT_TRUE (demo.getChildFile (stem + ".png").existsAsFile()) << stem;
        EXPECT_TRUE (page.contains (stem + ".png")) << stem;
        EXPECT_TRUE (page.contains (names[v])) << stem;

        // Every render must be audible (above 0.01) and must not exceed 1.0 on any channel.
        const auto audio = read (demo.getChildFile (stem + ".wav").getFullPathName());
        EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f) << stem;

        // Nothing the page plays clips.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            EXPECT_LE (audio.getMagnitude (ch, 0, audio.getNumSamples()), 1.0f) << stem;
    }
}
