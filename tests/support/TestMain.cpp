#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The parameter tree and the editor need JUCE's message manager; no display is needed.
// Home is a fresh folder, so that what the editor remembers for a user (and what a host
// would find in the user's folders) starts empty and never touches the real one.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto home = juce::File::createTempFile ("tovrelin-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
