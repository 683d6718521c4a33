/*
 * Runs every registered benchmark inside a JUCE GUI context, and tags the report with the name
 * RealFft gives for its FFT engine.
 */
#include "dsp/studio/RealFft.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::AddCustomContext ("fft_engine", RealFft::engineName());

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
