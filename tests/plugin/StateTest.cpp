/*
 * Tests how the processor saves and restores its state. The saved block is laid out as the four
 * bytes "VC2!", a little-endian 32-bit text length, one line of XML, and a trailing zero byte. The
 * tests cover round trips and how a restore treats missing, out-of-range, non-numeric, duplicate,
 * unknown, malformed and very large input. The helpers read every parameter's plain value in saved
 * order, wrap XML into a block with stateBlock, and run one short silent block, because a voicing
 * is installed only at a block boundary. Across the tests, an unusable block leaves every value as
 * it was but installs the current preset's voicing again. Parameters absent from a usable block
 * return to their defaults, and unknown XML children are kept and written back.
 */
#include "HostHarness.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Alphabetical order, which is the order the saved XML lists the parameters in;
// FreshSaveIsTheDocumentedBlock checks that order.
const char* const idsInSavedOrder[] = { "attack", "body",   "breath", "direct", "drive", "dynamics", "engine", "ensemble", "inGain", "mix",
                                        "outGain", "preset", "reverb", "sub",    "sub2",  "tone",     "up",     "up2",      "vibrato" };

// Reads each parameter's raw atomic value, which is in plain units rather than normalised, into a
// map, so that a whole state can be compared with a single EXPECT_EQ.
std::map<juce::String, float> plainValues (TovrelinProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto* id : idsInSavedOrder)
        values[id] = p.apvts.getRawParameterValue (id)->load();
    return values;
}

// Builds a whole new processor on every call, and the loops below call it once per ID.
std::map<juce::String, float> defaults()
{
    TovrelinProcessor fresh;
    return plainValues (fresh);
}

void restore (TovrelinProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The voicing the processor will run: it lands at the next block boundary.
int voicingAfterNextBlock (HostHarness& host)
{
    // Sixteen stereo samples of silence are enough: the voicing lands at the next block boundary,
    // whatever the block's content.
    host.run (signals::silence (16, 2), { 16 });
    return installedVoicing (host.processor());
}

void expectEveryParameterInRangeAndFinite (TovrelinProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Converts the host-facing normalised value back to plain units; it must agree exactly
        // with the raw value the audio thread reads.
        const auto plain = ranged->convertFrom0to1 (ranged->getValue());
        const auto raw = p.apvts.getRawParameterValue (ranged->paramID)->load();
        ASSERT_TRUE (std::isfinite (raw)) << ranged->paramID;
        ASSERT_GE (raw, ranged->getNormalisableRange().start) << ranged->paramID;
        ASSERT_LE (raw, ranged->getNormalisableRange().end) << ranged->paramID;
        ASSERT_EQ (raw, plain) << ranged->paramID;
    }
}

// The preset parameter moved without applying its voicing: a restore must apply it.
void moveVoicingKnobOnly (HostHarness& host, int index)
{
    // Only "preset" moves; the voicing's knob values are left where they were.
    host.set ("preset", (float) index);
}
} // namespace

TEST (State, FreshSaveIsTheDocumentedBlock)
{
    TovrelinProcessor p;
    juce::MemoryBlock block;
    // The block starts out holding stale bytes, so the checks below pass only if saving replaces
    // the block's contents rather than appending to them.
    block.append ("stale", 5);
    p.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    // The length is read little-endian from bytes 4 to 7.
    const auto length = (size_t) bytes[4] | (size_t) bytes[5] << 8 | (size_t) bytes[6] << 16 | (size_t) bytes[7] << 24;
    // 9 = 4 magic bytes + 4 length bytes + 1 trailing zero byte.
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text ((const char*) bytes + 8, length);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // The XML declaration, a single space, then the root, all on one line; the first child is
    // "attack".
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"attack\" value=\"", 0), 0u) << text;
    EXPECT_EQ (text.substr (text.size() - 9), "</PARAMS>");

    size_t position = 0;
    for (const auto* id : idsInSavedOrder)
    {
        const auto child = "<PARAM id=\"" + std::string (id) + "\" value=\"";
        const auto found = text.find (child, position);
        ASSERT_NE (found, std::string::npos) << id;
        const auto end = text.find ("\"/>", found + child.size());
        ASSERT_NE (end, std::string::npos);
        // Each value must match its default to within 1e-6. Each search starts from the end of the
        // previous child, so the children must also come in idsInSavedOrder.
        EXPECT_NEAR (std::stod (text.substr (found + child.size(), end - found - child.size())), defaults()[id], 1e-6) << id;
        position = end;
    }

    // Counting '<': one for the declaration, one for the opening PARAMS, one for each of the 19
    // self-closing PARAM children, and one for the closing tag.
    EXPECT_EQ (std::count (text.begin(), text.end(), '<'), 1 + 1 + 19 + 1);
}

TEST (State, RestoreBringsBackEveryValueAndTheVoicing)
{
    HostHarness host;
    host.prepare (48000.0, 256);
    host.set ("preset", 6.0f);
    setEveryStageActive (host);
    host.set ("tone", 1234.0f);
    const auto saved = plainValues (host.processor());
    juce::MemoryBlock block;
    host.processor().getStateInformation (block);

    host.set ("preset", 2.0f);
    for (const auto& [id, value] : saved)
        if (id != "preset")
            host.set (id.toRawUTF8(), host.processor().apvts.getParameter (id)->convertFrom0to1 (0.37f));
    // Guards that the restore below has something to undo.
    ASSERT_NE (plainValues (host.processor()), saved);

    restore (host.processor(), block);
    EXPECT_EQ (plainValues (host.processor()), saved);
    EXPECT_EQ (voicingAfterNextBlock (host), 6);

    juce::MemoryBlock again;
    host.processor().getStateInformation (again);
    // Saving again gives the same bytes, so a restore followed by a save changes nothing.
    EXPECT_EQ (again, block);
}

TEST (State, RootTagIsCheckedIgnoringCase)
{
    HostHarness host;
    host.prepare (44100.0, 64);

    // The root name is matched ignoring case: "params" is accepted as PARAMS.
    restore (host.processor(), stateBlock ("<params><PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"preset\" value=\"9\"/></params>"));
    EXPECT_EQ (host.get ("mix"), 0.25f);
    EXPECT_EQ (voicingAfterNextBlock (host), 9);

    moveVoicingKnobOnly (host, 4);
    // A root other than PARAMS is refused, so "mix" keeps 0.25.
    restore (host.processor(), stateBlock ("<STATE><PARAM id=\"mix\" value=\"0.75\"/></STATE>"));
    EXPECT_EQ (host.get ("mix"), 0.25f);
    EXPECT_EQ (voicingAfterNextBlock (host), 4); // ignored, but the voicing is applied again
}

TEST (State, MissingParametersReturnToTheirDefaults)
{
    HostHarness host;
    setEveryStageActive (host);
    host.set ("preset", 5.0f);

    // Only "mix" is given; every other parameter, including the preset of 5 set above, returns to
    // its default.
    restore (host.processor(), stateBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.5\"/></PARAMS>"));
    auto expected = defaults();
    expected["mix"] = 0.5f;
    EXPECT_EQ (plainValues (host.processor()), expected);
}

// Projects saved before there was a choice of engine have no "engine": they come back
// with the first engine (Studio), as they sounded; a state that chose another brings it
// back.
TEST (State, AStateWithoutTheEngineRestoresTheStudioEngine)
{
    // Every parameter except "engine" is written, with "mix" at 0.5 as a marker that shows this
    // restore was applied.
    juce::String withoutEngine;
    for (const auto* id : idsInSavedOrder)
        if (juce::String (id) != parameterIds::engine)
            withoutEngine << "<PARAM id=\"" << id << "\" value=\"" << (juce::String (id) == "mix" ? "0.5" : juce::String (defaults()[id])) << "\"/>";

    for (int engine = 1; engine < (int) octaveEngines.size(); ++engine)
    {
        SCOPED_TRACE (octaveEngines[(size_t) engine].name);
        HostHarness host;
        host.set (parameterIds::engine, (float) engine);
        host.prepare (48000.0, 256);
        ASSERT_EQ (host.processor().chosenEngine(), engine);

        juce::MemoryBlock chosen;
        host.processor().getStateInformation (chosen);

        restore (host.processor(), stateBlock ("<PARAMS>" + withoutEngine + "</PARAMS>"));
        EXPECT_EQ (host.processor().chosenEngine(), 0) << octaveEngines[0].name;
        EXPECT_EQ (host.get (parameterIds::mix), 0.5f);

        // A block that does contain "engine" brings back the engine it names.
        restore (host.processor(), chosen);
        EXPECT_EQ (host.processor().chosenEngine(), engine);
    }
}

TEST (State, RestoreAppliesTheVoicingsFiltersButNotItsKnobs)
{
    HostHarness host;
    host.prepare (48000.0, 128);
    // The preset is 3, but "sub" keeps the saved 0.1 rather than the value voicing 3 would give
    // it: a restore installs the voicing's filters and not its knob values.
    restore (host.processor(), stateBlock ("<PARAMS><PARAM id=\"preset\" value=\"3\"/><PARAM id=\"sub\" value=\"0.1\"/></PARAMS>"));
    EXPECT_FLOAT_EQ (host.get ("sub"), 0.1f);
    EXPECT_EQ (host.get ("preset"), 3.0f);
    EXPECT_EQ (voicingAfterNextBlock (host), 3);
}

TEST (State, OutOfRangeValuesAreClampedAndSnapped)
{
    TovrelinProcessor p;
    restore (p, stateBlock ("<PARAMS><PARAM id=\"tone\" value=\"99999\"/><PARAM id=\"inGain\" value=\"-80\"/>"
                            "<PARAM id=\"preset\" value=\"7.6\"/><PARAM id=\"drive\" value=\"0.12345\"/>"
                            "<PARAM id=\"outGain\" value=\"1e39\"/></PARAMS>"));
    // Out-of-range values are clamped and snapped. 99999 becomes 18000 and -80 becomes -24. The
    // choice value 7.6 rounds to index 8, drive's 0.12345 snaps to 0.123 on the 0.001 step, and
    // 1e39, beyond float's range, still lands on 24.
    EXPECT_EQ (p.apvts.getRawParameterValue ("tone")->load(), 18000.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("inGain")->load(), -24.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("preset")->load(), 8.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("drive")->load(), 0.123f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("outGain")->load(), 24.0f);
    expectEveryParameterInRangeAndFinite (p);
}

TEST (State, ValuesThatAreNotFiniteNumbersCountAsMissing)
{
    // A NaN reaching the audio thread would silence the output for good.
    for (const auto* value : { "nan", "NaN", "inf", "-inf", "", "loud", "0.5x", "1e", "--1", " ", ".", "1e99999", "0e123456789012" })
    {
        SCOPED_TRACE (value);
        HostHarness host;
        host.set ("mix", 0.2f);
        host.set ("reverb", 0.9f);
        host.prepare (48000.0, 256);
        // An unusable "mix" value counts as missing, so mix returns to its default of 1. The valid
        // "reverb" beside it is still applied: a single bad value does not reject the whole block.
        restore (host.processor(), stateBlock (juce::String ("<PARAMS><PARAM id=\"mix\" value=\"") + value
                                               + "\"/><PARAM id=\"reverb\" value=\"0.4\"/></PARAMS>"));
        EXPECT_EQ (host.get ("mix"), 1.0f);
        EXPECT_FLOAT_EQ (host.get ("reverb"), 0.4f);
        expectEveryParameterInRangeAndFinite (host.processor());

        // Running audio after the restore shows that nothing non-finite reached the signal path.
        const auto out = host.run (signals::noise (2048, 3, 0.5f, 2));
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
    }

    TovrelinProcessor p;
    // Accepted number forms: spaces around the value, a leading '+', an exponent, a leading '.',
    // and an exponent with leading zeros (4E-0001 is 0.4).
    restore (p, stateBlock ("<PARAMS><PARAM id=\"mix\" value=\" 0.5 \"/><PARAM id=\"tone\" value=\"+2.5e3\"/>"
                            "<PARAM id=\"drive\" value=\".25\"/><PARAM id=\"body\" value=\"4E-0001\"/></PARAMS>"));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.5f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("tone")->load(), 2500.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("drive")->load(), 0.25f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("body")->load(), 0.4f);
}

TEST (State, UnknownChildrenAreKeptAndWrittenBack)
{
    TovrelinProcessor p;
    restore (p, stateBlock ("<PARAMS><PARAM id=\"legacy\" value=\"3\"/><PARAM id=\"mix\" value=\"0.5\"/><NOTE text=\"a &amp; b\"/></PARAMS>"));
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // The text without the 8-byte header and the trailing zero byte.
    const juce::String text (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);

    EXPECT_TRUE (text.contains ("<PARAM id=\"legacy\" value=\"3\"/>")) << text;
    EXPECT_TRUE (text.contains ("<NOTE text=\"a &amp; b\"/>")) << text;
    EXPECT_LT (text.indexOf ("legacy"), text.indexOf ("\"mix\"")); // restored order first
    EXPECT_LT (text.indexOf ("\"mix\""), text.indexOf ("\"attack\""));  // missing ones after
}

TEST (State, CommentsAndQuotedMarkupAreAccepted)
{
    TovrelinProcessor p;
    // The comment is skipped, and the '>' and "/>" inside a quoted attribute do not end the tag.
    restore (p, stateBlock ("<PARAMS><!-- saved by hand --><PARAM id=\"mix\" value=\"0.5\" note=\"a > b />\"/>"
                            "<PARAM id=\"preset\" value=\"2\"/></PARAMS>"));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.5f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("preset")->load(), 2.0f);
}

TEST (State, DuplicateIdsDoNotBreakAnything)
{
    TovrelinProcessor p;
    restore (p, stateBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.3\"/><PARAM id=\"mix\" value=\"0.6\"/></PARAMS>"));
    const auto mix = p.apvts.getRawParameterValue ("mix")->load();
    // Either of the two values is accepted; what matters is that every parameter stays in range
    // and finite.
    EXPECT_TRUE (mix == 0.3f || mix == 0.6f);
    expectEveryParameterInRangeAndFinite (p);
}

TEST (State, UnusableBlocksChangeNothingButReapplyTheVoicing)
{
    const auto good = stateBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.5\"/></PARAMS>");
    const auto goodBytes = std::string (static_cast<const char*> (good.getData()), good.getSize());

    // Overwrites bytes 4 to 7 of a good block with the given length, little-endian.
    auto withLength = [&] (juce::uint32 length)
    {
        auto bytes = goodBytes;
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);
        return bytes;
    };

    std::string noise (2000, '\0');
    // Seeded, so that the same 2000 bytes are produced on every run.
    juce::Random random (5);
    for (auto& c : noise)
        c = (char) random.nextInt (256);

    std::vector<std::pair<std::string, std::string>> cases {
        { "empty", "" },
        { "eight bytes", goodBytes.substr (0, 8) },
        { "wrong magic", "VC3!" + goodBytes.substr (4) },
        { "zero length", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "length 0xffffffff", withLength (0xffffffffu) },
        { "not XML", bytesOf (stateBlock ("this is not <xml")) },
        { "broken XML", bytesOf (stateBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.5\"></PARAMS>")) },
        { "other root", bytesOf (stateBlock ("<PLUGIN><PARAM id=\"mix\" value=\"0.5\"/></PLUGIN>")) },
        { "non-UTF-8 text", goodBytes.substr (0, 8) + "\xff\xfe\xc3\x28\xa0\xa1\xf0\x28\x8c\xbc\xf8\xa1\xa1\xa1\xa1" },
        { "lead byte at the very end", withLength (3).substr (0, 8) + "<P\xf0" },
        { "processing instruction inside the root", bytesOf (stateBlock ("<PARAMS><?pi x?>text<PARAM id=\"mix\" value=\"0.5\"/></PARAMS>")) },
        { "an attribute twice", bytesOf (stateBlock ("<PARAMS><PARAM id=\"mix\" value=\"x\" value=\"0.5\"/></PARAMS>")) },
        { "a DTD", bytesOf (stateBlock ("<!DOCTYPE PARAMS [<!ENTITY v \"0.5\">]><PARAMS><PARAM id=\"mix\" value=\"&v;\"/></PARAMS>")) },
        { "nesting hidden behind attribute values", bytesOf (stateBlock ("<PARAMS>" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "<a x=\"/>/>\">"; return s; }() + "</PARAMS>")) },
        { "random bytes", noise },
        { "random bytes after a header", goodBytes.substr (0, 8) + noise },
    };

    // Every prefix of a good block, from empty up to two bytes short of the whole block.
    for (size_t cut = 0; cut < goodBytes.size() - 1; ++cut)
        cases.push_back ({ "cut at " + std::to_string (cut), goodBytes.substr (0, cut) });

    for (const auto& [description, bytes] : cases)
    {
        SCOPED_TRACE (description);
        HostHarness host;
        host.prepare (48000.0, 64);
        host.set ("mix", 0.8f);
        // "preset" is moved to 10 without installing its voicing, so the check below shows that
        // even a rejected block installs the voicing of the current preset.
        moveVoicingKnobOnly (host, 10);
        const auto before = plainValues (host.processor());

        std::vector<char> exact (bytes.begin(), bytes.end()); // exactly the block's size, for AddressSanitizer
        host.processor().setStateInformation (exact.data(), (int) exact.size());

        // A rejected block leaves every value exactly as it was.
        EXPECT_EQ (plainValues (host.processor()), before);
        EXPECT_EQ (voicingAfterNextBlock (host), 10);
    }
}

TEST (State, LengthFieldLongerThanTheDataReadsOnlyWhatIsThere)
{
    const auto good = stateBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.5\"/></PARAMS>");
    auto bytes = std::string (static_cast<const char*> (good.getData()), good.getSize());
    bytes[4] = bytes[5] = bytes[6] = (char) 0xff;
    // The length field now claims far more bytes than follow it, yet "mix" is still read from the
    // text that is actually there.
    bytes[7] = 0x7f; // 0x7fffffff

    TovrelinProcessor p;
    p.setStateInformation (bytes.data(), (int) bytes.size());
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.5f);
}

TEST (State, DeeplyNestedAndVeryLargeDocumentsAreHandled)
{
    TovrelinProcessor p;
    // A normalised 0.25 is a plain 0.25, because mix runs linearly from 0 to 1.
    p.apvts.getParameter ("mix")->setValueNotifyingHost (0.25f);

    std::string deep = "<PARAMS>";
    for (int i = 0; i < 300000; ++i)
        deep += "<a>";
    deep += "<PARAM id=\"mix\" value=\"0.9\"/>";
    for (int i = 0; i < 300000; ++i)
        deep += "</a>";
    deep += "</PARAMS>";
    // Here the PARAM sits 300000 elements below the root instead of directly under it. The test
    // needs only that the restore returns and leaves "mix" at 0.25.
    restore (p, stateBlock (deep));
    EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.25f);

    // A few megabytes of unknown children are accepted and written back whole.
    std::string large = "<PARAMS><PARAM id=\"mix\" value=\"0.75\"/>";
    // Each extra child takes about 35 bytes, so 60000 of them make roughly two megabytes, which
    // the save below must write back in full.
    for (int i = 0; i < 60000; ++i)
        large += "<PARAM id=\"extra" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>";
    large += "</PARAMS>";
    restore (p, stateBlock (large));
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.75f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    EXPECT_GT (saved.getSize(), 2000000u);
    expectEveryParameterInRangeAndFinite (p);
}

TEST (State, RestoreBeforePrepareDesignsFor44100ThenPrepareRedesigns)
{
    HostHarness host;
    restore (host.processor(), stateBlock ("<PARAMS><PARAM id=\"preset\" value=\"8\"/></PARAMS>"));
    // Before any prepare, the filters are designed for 44100 Hz.
    EXPECT_EQ (host.processor().getChain().getFormantFilter().getSampleRate(), 44100.0);
    // Prepare designs the same voicing again at the new rate.
    host.prepare (96000.0, 128);
    EXPECT_EQ (voicingAfterNextBlock (host), 8);
    EXPECT_EQ (host.processor().getChain().getFormantFilter().getSampleRate(), 96000.0);
}

TEST (State, SavedBlocksAndFoundFaultsRestoreSafely)
{
    // Blocks stored under tests/fuzz/state in two folders; each one only has to restore without
    // leaving any parameter out of range or non-finite.
    const juce::File fuzz (juce::String (TOVRELIN_SOURCE_DIR) + "/tests/fuzz/state");
    int files = 0;

    for (const auto* folder : { "corpus", "regressions" })
    {
        for (const auto& file : fuzz.getChildFile (folder).findChildFiles (juce::File::findFiles, false))
        {
            SCOPED_TRACE (file.getFileName());
            juce::MemoryBlock block;
            ASSERT_TRUE (file.loadFileAsData (block));
            TovrelinProcessor p;
            restore (p, block);
            expectEveryParameterInRangeAndFinite (p);
            ++files;
        }
    }

    // A lower bound on the number of files, so that an empty or misplaced folder cannot pass
    // unnoticed.
    EXPECT_GE (files, 20);
}
