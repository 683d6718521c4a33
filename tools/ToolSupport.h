#pragma once

#include "plugin/PluginProcessor.h"

#include <optional>

/** What the command-line tools share: naming voicings, setting parameters as a host
    does, and reporting errors in one line. */
namespace tools
{
/** A voicing given by index (0..11) or by name, ignoring case; nullopt if neither. */
std::optional<int> voicingIndex (const juce::String& nameOrIndex);

/** The voicing names, comma-separated, for error messages. */
juce::String voicingNames();

/** A file-name-safe form of a voicing name: "Cello (Bowed)" -> "Cello-Bowed". */
juce::String fileNameOf (const juce::String& voicingName);

/** Thrown for anything the user should be told in one line; the tool exits with 1. */
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
    explicit Failure (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

/** What a host writes for a parameter's plain value given as text: the parameter and the
    value normalised through its range (so it snaps to the step). Unknown IDs and values
    outside the range are a Failure that names the valid IDs or the range. */
std::pair<juce::RangedAudioParameter*, float> hostWrite (TovrelinProcessor& processor, const juce::String& parameterId,
                                                         const juce::String& plainValue);

/** Writes a parameter's plain value as a host does (see hostWrite). */
void setParameter (TovrelinProcessor& processor, const juce::String& parameterId, const juce::String& plainValue);

/** Writes an image as a PNG file, replacing any file of that name. */
void writePng (const juce::File& file, const juce::Image& image);
} // namespace tools
