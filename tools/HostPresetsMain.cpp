// tovrelin-host-presets: the voicings as each format's own presets, made when the plug-ins
// are built, so that a host's preset menu offers them.
//   tovrelin-host-presets lv2 BUNDLE    adds a preset per voicing to the bundle's manifest
//   tovrelin-host-presets vst3 FOLDER   writes a .vstpreset per voicing into FOLDER

#include "ToolSupport.h"

#include <iostream>

namespace
{
const juce::String pluginUri = JucePlugin_LV2URI;

// What the manifest holds below this line is ours, written anew each time.
const juce::String presetsHeading = "# The voicings, as presets that choose them as the editor's list does.";

// An LV2 preset names the program the plug-in's setCurrentProgram takes: voicing + 1. The
// wrapper passes it on as the state's "Program", so the engine and the input gain stay.
juce::String lv2Presets()
{
    juce::String turtle;
    turtle << presetsHeading << "\n\n";

    for (size_t v = 0; v < voicings.size(); ++v)
        turtle << "<" << pluginUri << "/presets/" << tools::fileNameOf (voicings[v].name) << ">\n"
               << "\ta pset:Preset ;\n"
               << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
               << "\trdfs:label \"" << voicings[v].name << "\" ;\n"
               << "\tstate:state [ <" << pluginUri << ":Program> \"" << (int) v + 1 << "\"^^xsd:int ; ] .\n\n";

    return turtle;
}

void writeLv2Presets (const juce::File& bundle)
{
    // The manifest the LV2 build has just written declares the prefixes used here.
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const auto written = manifest.loadFileAsString();
    if (! written.contains ("@prefix pset:") || ! written.contains ("@prefix xsd:"))
        throw tools::Failure ("no LV2 manifest with presets' prefixes in " + bundle.getFullPathName());

    const auto own = written.upToFirstOccurrenceOf (presetsHeading, false, false).trimEnd();
    if (! manifest.replaceWithText (own + "\n\n" + lv2Presets()))
        throw tools::Failure ("cannot write " + manifest.getFullPathName());
}

// The VST3 component's class ID as the SDK writes it in a preset file: the four words
// JUCE's wrapper builds it from, in hexadecimal.
juce::String vst3ClassId()
{
    juce::String id;
    for (const auto word : { 0xABCDEF01u, 0x9182FAEBu, (unsigned) JucePlugin_ManufacturerCode, (unsigned) JucePlugin_PluginCode })
        id << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();
    return id;
}

// Steinberg's preset file: a header ("VST3", version 1, the class ID, where the chunk list
// is), the component's state, then the list naming that one chunk. The state is a fresh
// instance's with the voicing chosen, as the plug-in saves it: a .vstpreset is a whole
// state, so it also sets the engine (Studio) and the input gain (0 dB).
juce::MemoryBlock vst3Preset (int voicing)
{
    TovrelinProcessor processor;
    applyVoicing (processor, voicing);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream file;
    file.write ("VST3", 4);
    file.writeInt (1);
    file.write (vst3ClassId().toRawUTF8(), 32);
    file.writeInt64 (headerSize + (juce::int64) state.getSize());
    file.write (state.getData(), state.getSize());
    file.write ("List", 4);
    file.writeInt (1);
    file.write ("Comp", 4);
    file.writeInt64 (headerSize);
    file.writeInt64 ((juce::int64) state.getSize());
    return file.getMemoryBlock();
}

void writeVst3Presets (const juce::File& folder)
{
    if (! folder.createDirectory())
        throw tools::Failure ("cannot create " + folder.getFullPathName());

    for (int v = 0; v < (int) voicings.size(); ++v)
    {
        const auto file = folder.getChildFile (juce::String (voicings[(size_t) v].name) + ".vstpreset");
        const auto preset = vst3Preset (v);
        if (! file.replaceWithData (preset.getData(), preset.getSize()))
            throw tools::Failure ("cannot write " + file.getFullPathName());
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the processor's parameters need it
    const juce::String format = argc == 3 ? argv[1] : "";

    try
    {
        const auto where = juce::File::getCurrentWorkingDirectory().getChildFile (argc == 3 ? argv[2] : "");

        if (format == "lv2")
            writeLv2Presets (where);
        else if (format == "vst3")
            writeVst3Presets (where);
        else
        {
            std::cerr << "usage: tovrelin-host-presets lv2 BUNDLE | vst3 FOLDER\n";
            return 2;
        }

        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tovrelin-host-presets: " << e.what() << "\n";
        return 1;
    }
}
