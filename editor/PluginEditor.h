#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

/** Tovrelin's window: a fixed 640 x 664 panel with the voicing selector in the header,
    seventeen rotary knobs in four sections bound to their parameters, and a footer with
    the engine switch and a line that states the chosen engine's latency. */
class TovrelinEditor final : public juce::AudioProcessorEditor
{
public:
    /** One knob of the panel: the parameter it drives, its caption and its row. */
    struct KnobSpec
    {
        const char* paramId;
        const char* label;
        int section;
    };

    explicit TovrelinEditor (TovrelinProcessor& p);
    ~TovrelinEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** What choosing voicing `index` (0..11) does to the processor, as the selector does
        it: "preset", then the sixteen knob parameters, each written as one whole gesture
        (begin, value, end) that the host sees; the voicing's filters follow "preset" at the
        next block. Other indices do nothing. Also used by the offline renderer. */
    static void applyVoicing (TovrelinProcessor& target, int index);

    /** The sixteen knob values of voicing `index` (0..11) in the order they are
        applied, as (parameter ID, plain value) pairs; empty for other indices. */
    static std::vector<std::pair<const char*, float>> voicingKnobValues (int index);

private:
    friend struct EditorProbe; // tests look at the children through this

    void addKnob (const KnobSpec& spec);
    void voicingChosen();
    void showEngine (int index);

    TovrelinProcessor& processorRef;
    juce::LookAndFeel_V4 editorLookAndFeel;
    juce::Label titleLabel;
    juce::Label voicingLabel;
    juce::Label infoLabel;
    juce::ComboBox voicingBox;
    std::unique_ptr<juce::ParameterAttachment> voicingAttachment; // the list follows "preset"
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::Label> knobLabels;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    juce::Array<int> knobSections;
    juce::OwnedArray<juce::TextButton> engineButtons; // in the order of the "engine" choice
    std::unique_ptr<juce::ParameterAttachment> engineAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrelinEditor)
};
