/*
 * Static accessors that give tests references to a TovrelinEditor's labels, voicing box, knobs
 * with their labels and sections, engine buttons and look-and-feel, so tests can read or drive
 * them.
 */
#pragma once

#include "editor/PluginEditor.h"

/** Lets tests reach the editor's children. */
struct EditorProbe
{
    static juce::Label& title (TovrelinEditor& e) { return e.titleLabel; }
    static juce::Label& voicingLabel (TovrelinEditor& e) { return e.voicingLabel; }
    static juce::Label& info (TovrelinEditor& e) { return e.infoLabel; }
    static juce::ComboBox& voicingBox (TovrelinEditor& e) { return e.voicingBox; }
    static juce::OwnedArray<juce::Slider>& knobs (TovrelinEditor& e) { return e.knobs; }
    static juce::OwnedArray<juce::Label>& knobLabels (TovrelinEditor& e) { return e.knobLabels; }
    static const juce::Array<int>& sections (TovrelinEditor& e) { return e.knobSections; }
    /* Only the number of knob attachments is exposed, not the attachments themselves. */
    static int attachments (TovrelinEditor& e) { return e.knobAttachments.size(); }
    static juce::OwnedArray<juce::TextButton>& engineButtons (TovrelinEditor& e) { return e.engineButtons; }
    static juce::LookAndFeel_V4& lookAndFeel (TovrelinEditor& e) { return e.editorLookAndFeel; }
};
