#include "PluginEditor.h"

#include "EditorSettings.h"

#include <cmath>

namespace
{
const std::array<const char*, 4> kSectionTitles { "OCTAVE STACK", "VOICING", "AIR & MOVEMENT", "SPACE & LEVELS" };

const std::array<TovrelinEditor::KnobSpec, 17> kKnobs { {
    { parameterIds::direct, "Direct", 0 },
    { parameterIds::sub2, "-2 Oct", 0 },
    { parameterIds::sub, "-1 Oct", 0 },
    { parameterIds::up, "+1 Oct", 0 },
    { parameterIds::up2, "+2 Oct", 0 },
    { parameterIds::drive, "Drive", 1 },
    { parameterIds::tone, "Tone", 1 },
    { parameterIds::body, "Body", 1 },
    { parameterIds::dynamics, "Dynamics", 1 },
    { parameterIds::attack, "Swell", 2 },
    { parameterIds::vibrato, "Vibrato", 2 },
    { parameterIds::breath, "Breath", 2 },
    { parameterIds::ensemble, "Ensemble", 2 },
    { parameterIds::reverb, "Reverb", 3 },
    { parameterIds::inGain, "Input", 3 },
    { parameterIds::mix, "Mix", 3 },
    { parameterIds::outGain, "Output", 3 },
} };

const juce::Colour titleColour { 0xff5ad1c8 };
const juce::Colour infoColour { 0xff6b7280 };
const juce::Colour ruleColour { 0xff2c2f38 };
const juce::Colour sectionTitleColour { 0xff545b69 };

// The default sans-serif face at a height and style. (JUCE 8 would describe it with
// juce::FontOptions; JUCE 7 makes the Font directly.)
juce::Font editorFont (float height, int style = juce::Font::plain)
{
    return juce::Font (height, style);
}
} // namespace

TovrelinEditor::TovrelinEditor (TovrelinProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setUpLookAndFeel();

    // The panel takes no clicks of its own, so that the editor's corner handle (above it)
    // and its children get theirs.
    panel.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (panel);

    addHeader();
    for (const auto& spec : kKnobs)
        addKnob (spec);
    addFooter();

    // The sliders built their value boxes before they joined the editor, with the default
    // look; this lets them rebuild with the palette (value text, no outline).
    sendLookAndFeelChange();

    panel.setBounds (0, 0, baseWidth, baseHeight);
    layOutPanel();

    // Resizable by the host and by a corner handle, keeping the panel's shape.
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    const auto smallest = sizeFor (0, 0, smallestScale), largest = sizeFor (baseWidth * 4, baseHeight * 4);
    setResizeLimits (smallest.x, smallest.y, largest.x, largest.y);

    // At the scale last chosen, as far as this screen allows; a smaller screen does not
    // change what is remembered.
    setUserScale (editorsettings::rememberedScale());
    rememberedScale = getUserScale();

    // The latency line follows the rate the host prepares (or a device starts at) later.
    startTimerHz (4);
}

void TovrelinEditor::setUpLookAndFeel()
{
    editorLookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff1b1d23));
    editorLookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff5ad1c8));
    editorLookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff31343d));
    editorLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colour (0xffe8f5f3));
    editorLookAndFeel.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffb8c0cc));
    editorLookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    editorLookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff262932));
    editorLookAndFeel.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8f5f3));
    editorLookAndFeel.setColour (juce::Label::textColourId, juce::Colour (0xffb8c0cc));
    editorLookAndFeel.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff262932));
    editorLookAndFeel.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff5ad1c8));
    editorLookAndFeel.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb8c0cc));
    editorLookAndFeel.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff15161b));
    setLookAndFeel (&editorLookAndFeel);
}

// The title, and the voicing selector.
void TovrelinEditor::addHeader()
{
    titleLabel.setText ("TOVRELIN", juce::dontSendNotification);
    titleLabel.setFont (editorFont (22.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, titleColour);
    panel.addAndMakeVisible (titleLabel);

    voicingLabel.setText ("Instrument", juce::dontSendNotification);
    voicingLabel.setJustificationType (juce::Justification::centredRight);
    panel.addAndMakeVisible (voicingLabel);

    // The list shows "preset" whoever moves it (the host's automation, a restored state,
    // another editor), without writing anything back; only a pick in the list applies a
    // voicing's knob positions.
    voicingBox.addItemList (TovrelinProcessor::getPresetNames(), 1);
    if (auto* preset = processorRef.apvts.getParameter (parameterIds::preset))
    {
        voicingAttachment = std::make_unique<juce::ParameterAttachment> (*preset, [this] (float index)
                                                                         { voicingBox.setSelectedItemIndex (juce::roundToInt (index), juce::dontSendNotification); });
        voicingAttachment->sendInitialUpdate();
    }
    voicingBox.onChange = [this] { voicingChosen(); };
    panel.addAndMakeVisible (voicingBox);
}

// The latency line, and the engine switch: two buttons, one lit, bound to "engine" like a
// knob; the latency line follows whichever engine is chosen, by a click here or by the host.
void TovrelinEditor::addFooter()
{
    infoLabel.setJustificationType (juce::Justification::centredLeft);
    infoLabel.setFont (editorFont (12.0f));
    infoLabel.setColour (juce::Label::textColourId, infoColour);
    panel.addAndMakeVisible (infoLabel);

    auto* engineParameter = processorRef.apvts.getParameter (parameterIds::engine);
    for (int i = 0; i < (int) engineNames.size(); ++i)
    {
        auto* button = engineButtons.add (std::make_unique<juce::TextButton> (engineNames[(size_t) i]));
        button->setClickingTogglesState (false);
        button->setConnectedEdges (i == 0 ? juce::Button::ConnectedOnRight : juce::Button::ConnectedOnLeft);
        button->onClick = [this, i] { engineAttachment->setValueAsCompleteGesture ((float) i); };
        panel.addAndMakeVisible (button);
    }
    engineAttachment = std::make_unique<juce::ParameterAttachment> (*engineParameter, [this] (float index) { showEngine (juce::roundToInt (index)); });
    engineAttachment->sendInitialUpdate();
}

TovrelinEditor::~TovrelinEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::Point<int> TovrelinEditor::sizeFor (int width, int height, float largest) noexcept
{
    // The width decides: as wide as both sides allow, then the height that keeps the shape
    // (which gives that width back, so a size once fitted stays).
    const auto fitting = std::min ((double) width, (double) height * baseWidth / baseHeight);
    const auto smallestWidth = baseWidth * (double) smallestScale;
    const auto largestWidth = baseWidth * (double) std::max (smallestScale, std::min (largest, largestScale));
    const auto w = juce::roundToInt (juce::jlimit (smallestWidth, largestWidth, fitting));
    return { w, juce::roundToInt ((double) w * baseHeight / baseWidth) };
}

void TovrelinEditor::setUserScale (float scale)
{
    const auto size = sizeFor (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale), largestScaleOnScreen());
    setSize (size.x, size.y);
}

// The window, times the host's content scale (the editor's own transform), within the work
// area of the screen it is on (or will open on).
float TovrelinEditor::largestScaleOnScreen() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr || display->userArea.isEmpty())
        return largestScale;

    const auto hostScale = std::sqrt (std::abs (getTransform().getDeterminant()));
    const auto fits = std::min (display->userArea.getWidth() / (baseWidth * hostScale), display->userArea.getHeight() / (baseHeight * hostScale));
    return juce::jlimit (smallestScale, largestScale, fits);
}

void TovrelinEditor::timerCallback()
{
    if (processorRef.getPreparedSampleRate() != shownRate)
        showEngine (processorRef.chosenEngine());

    // The scale the user settled on, for the next window.
    if (! isMouseButtonDownAnywhere() && std::abs (getUserScale() - rememberedScale) > 1.0e-4f)
    {
        rememberedScale = getUserScale();
        editorsettings::rememberScale (rememberedScale);
    }
}

void TovrelinEditor::addKnob (const KnobSpec& spec)
{
    auto* knob = knobs.add (std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    panel.addAndMakeVisible (knob);
    knobSections.add (spec.section);

    auto* caption = knobLabels.add (std::make_unique<juce::Label>());
    caption->setText (spec.label, juce::dontSendNotification);
    caption->setJustificationType (juce::Justification::centred);
    caption->setFont (editorFont (13.0f, juce::Font::bold));
    panel.addAndMakeVisible (caption);

    knobAttachments.add (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, spec.paramId, *knob));
}

void TovrelinEditor::voicingChosen()
{
    applyVoicing (processorRef, voicingBox.getSelectedItemIndex());

    // Show the new values at once, without writing them back.
    for (int i = 0; i < knobs.size(); ++i)
        if (auto* parameter = processorRef.apvts.getParameter (kKnobs[(size_t) i].paramId))
            knobs[i]->setValue (parameter->convertFrom0to1 (parameter->getValue()), juce::dontSendNotification);
}

void TovrelinEditor::showEngine (int index)
{
    for (int i = 0; i < engineButtons.size(); ++i)
        engineButtons[i]->setToggleState (i == index, juce::dontSendNotification);

    // In milliseconds once a rate is known (the host prepared, a device runs); until then
    // in samples, which every rate shares.
    const auto& engine = octaveEngines[(size_t) juce::jlimit (0, (int) octaveEngines.size() - 1, index)];
    shownRate = processorRef.getPreparedSampleRate();
    const auto latency = shownRate > 0.0 ? "~" + juce::String (juce::roundToInt (engine.latency * 1000.0 / shownRate)) + " ms"
                                         : juce::String (engine.latency) + " samples";
    infoLabel.setText (juce::String (engine.description) + "  -  latency " + latency, juce::dontSendNotification);
}

void TovrelinEditor::paint (juce::Graphics& g)
{
    // The panel's background, drawn at 100 % through the scale, as its children are.
    g.addTransform (panel.getTransform());
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff20232b), 0.0f, 0.0f,
                                             juce::Colour (0xff15161b), 0.0f, (float) baseHeight, false));
    g.fillRect (panel.getBounds());

    for (int s = 0; s < (int) kSectionTitles.size(); ++s)
    {
        g.setColour (ruleColour);
        g.fillRect (16, 60 + 142 * s, baseWidth - 32, 1);

        g.setColour (sectionTitleColour);
        g.setFont (editorFont (11.0f, juce::Font::bold));
        g.drawText (kSectionTitles[(size_t) s], juce::Rectangle<float> (20.0f, (float) (64 + 142 * s), 240.0f, 14.0f),
                    juce::Justification::left, true);
    }
}

void TovrelinEditor::resized()
{
    // A size off the panel's shape, or outside the scales, ends on the nearest one that fits.
    const auto size = sizeFor (getWidth(), getHeight(), largestScaleOnScreen());
    if (size.x != getWidth() || size.y != getHeight())
    {
        setSize (size.x, size.y);
        return;
    }

    panel.setTransform (juce::AffineTransform::scale (getUserScale()));
}

// The panel at 100 %: it keeps this layout at every scale.
void TovrelinEditor::layOutPanel()
{
    auto area = panel.getLocalBounds().reduced (16);
    auto header = area.removeFromTop (40);

    titleLabel.setBounds (header.removeFromLeft (220));
    voicingBox.setBounds (header.removeFromRight (180).reduced (0, 6));
    voicingLabel.setBounds (header.removeFromRight (110).reduced (0, 6));

    // Each section is one row, centred in the whole panel; the rows' heights are fixed.
    for (int s = 0; s < (int) kSectionTitles.size(); ++s)
    {
        const auto count = (int) std::count (knobSections.begin(), knobSections.end(), s);
        const auto x0 = (baseWidth - 116 * count) / 2;

        for (int i = 0, k = 0; i < knobs.size(); ++i)
        {
            if (knobSections[i] != s)
                continue;

            knobLabels[i]->setBounds (x0 + 116 * k, 82 + 142 * s, 116, 16);
            knobs[i]->setBounds (x0 + 116 * k + 6, 98 + 142 * s, 104, 94);
            ++k;
        }
    }

    // The footer: the latency line, then the engine switch at the right.
    constexpr int buttonWidth = 56, gap = 8;
    const auto switchLeft = baseWidth - 16 - buttonWidth * engineButtons.size();
    for (int i = 0; i < engineButtons.size(); ++i)
        engineButtons[i]->setBounds (switchLeft + buttonWidth * i, baseHeight - 24, buttonWidth, 20);
    infoLabel.setBounds (16, baseHeight - 22, switchLeft - gap - 16, 18);
}
