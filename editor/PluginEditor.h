#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>


/** Tovrelin's window: a 640 x 664 panel with the voicing selector in the header,
    seventeen rotary knobs in four sections bound to their parameters, and a footer with
    the engine switch and a line that states the chosen engine's latency.

    The user scales it from 75 % to 200 % (a corner handle, or the host's window), keeping
    its shape: the panel is laid out once at 100 % and drawn through a scale, so that every
    knob, text and line is drawn sharp at the new size. A host's content scale (JUCE puts
    it on the editor's own transform) multiplies the user's. The chosen scale is kept for
    the next window (EditorSettings.h), never beyond what fits the screen. */
class TovrelinEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int baseWidth = 640, baseHeight = 664;
    static constexpr float smallestScale = 0.75f, largestScale = 2.0f;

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

    /** The user's scale: the window's width over baseWidth. */
    float getUserScale() const noexcept { return (float) getWidth() / (float) baseWidth; }

    /** Scales the window, as the corner handle does: the size ends on the panel's shape,
        within 75 ... 200 % and what fits the screen. */
    void setUserScale (float scale);

    /** The window's size for a requested one: as large as fits within it with the panel's
        shape, within the scales allowed (at most `largest`). */
    static juce::Point<int> sizeFor (int width, int height, float largest = largestScale) noexcept;

private:
    friend struct EditorProbe; // tests look at the children through this

    void setUpLookAndFeel();
    void addHeader();
    void addKnob (const KnobSpec& spec);
    void addFooter();
    void layOutPanel();
    void voicingChosen();
    void showEngine (int index);
    float largestScaleOnScreen() const;
    void timerCallback() override;

    TovrelinProcessor& processorRef;
    juce::LookAndFeel_V4 editorLookAndFeel;
    juce::Component panel; // every control, laid out at 100 % and drawn through the scale
    double shownRate = -1.0;   // the rate the latency line was worked out for
    float rememberedScale = 1.0f; // the scale opened at or last kept; a change from it is kept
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
