/*
 * Reads and writes the editor's remembered scale in a PropertiesFile built from options(). Each
 * call opens its own PropertiesFile, so nothing is cached between calls.
 */
#include "EditorSettings.h"

#include <cmath>

namespace editorsettings
{
namespace
{
constexpr const char* scaleKey = "scale";

juce::PropertiesFile::Options options()
{
    // One lock for every instance in every process, held while the file is read or written.
    static juce::InterProcessLock lock ("TovrelinEditorSettings");

    juce::PropertiesFile::Options o;
    o.applicationName = "editor";
    o.filenameSuffix = ".settings";
    o.folderName = "~/.config/Tovrelin";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = &lock;
    return o;
}
} // namespace

juce::File file() { return options().getDefaultFile(); }

float rememberedScale()
{
    juce::PropertiesFile settings (options());
    const auto scale = (float) settings.getDoubleValue (scaleKey, 1.0);
    // A missing key falls back to 1, and so does a stored value that is NaN, infinite, zero or
    // negative.
    return std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}

void rememberScale (float scale)
{
    juce::PropertiesFile settings (options());
    settings.setValue (scaleKey, (double) scale);
    settings.saveIfNeeded();
}
} // namespace editorsettings
