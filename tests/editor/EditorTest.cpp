/*
 * Tests the plugin editor by building a TovrelinProcessor or a HostHarness, opening an editor
 * through openEditor and reaching its child components through EditorProbe. Layout checks compare
 * those children by index against the knobRows table, first at 100 %, then scaled and constrained
 * to the panel's shape. HostListener records the begin, set and end calls a host would receive, so
 * tests can check the gesture order when a voicing is picked. Other tests cover the scale
 * remembered between windows, painted pixels, the latency line, the engine switch and opening the
 * editor while an audio thread runs. Asynchronous updates are awaited with runMessageLoopUntil.
 */
#include "EditorProbe.h"
#include "HostHarness.h"

#include "editor/EditorSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace
{
// One knob's expected caption, section and bounds; row i is compared with the editor's knobs,
// captions and sections at index i, so the table's order must match the editor's.
struct KnobRow
{
    // Used to look up the parameter in the processor's apvts and in HostHarness, and as the key in
    // the list-following test.
    const char* paramId;
    const char* caption;
    // Section rows start 142 pixels apart (captions at y 82, 224, 366, 508); section 0 holds five
    // columns from x 30, the others four from x 88, each column 116 wide.
    int section;
    // Both are in 100 % panel coordinates; each slider sits 6 in from its caption and starts at
    // the caption's bottom, for example 30 + 6 = 36 and 82 + 16 = 98.
    juce::Rectangle<int> captionBounds, sliderBounds;
};

// The panel as users see it at 640 x 664.
const KnobRow knobRows[] = {
    { "direct", "Direct", 0, { 30, 82, 116, 16 }, { 36, 98, 104, 94 } },
    { "sub2", "-2 Oct", 0, { 146, 82, 116, 16 }, { 152, 98, 104, 94 } },
    { "sub", "-1 Oct", 0, { 262, 82, 116, 16 }, { 268, 98, 104, 94 } },
    { "up", "+1 Oct", 0, { 378, 82, 116, 16 }, { 384, 98, 104, 94 } },
    { "up2", "+2 Oct", 0, { 494, 82, 116, 16 }, { 500, 98, 104, 94 } },
    { "drive", "Drive", 1, { 88, 224, 116, 16 }, { 94, 240, 104, 94 } },
    { "tone", "Tone", 1, { 204, 224, 116, 16 }, { 210, 240, 104, 94 } },
    { "body", "Body", 1, { 320, 224, 116, 16 }, { 326, 240, 104, 94 } },
    { "dynamics", "Dynamics", 1, { 436, 224, 116, 16 }, { 442, 240, 104, 94 } },
    { "attack", "Swell", 2, { 88, 366, 116, 16 }, { 94, 382, 104, 94 } },
    { "vibrato", "Vibrato", 2, { 204, 366, 116, 16 }, { 210, 382, 104, 94 } },
    { "breath", "Breath", 2, { 320, 366, 116, 16 }, { 326, 382, 104, 94 } },
    { "ensemble", "Ensemble", 2, { 436, 366, 116, 16 }, { 442, 382, 104, 94 } },
    { "reverb", "Reverb", 3, { 88, 508, 116, 16 }, { 94, 524, 104, 94 } },
    { "inGain", "Input", 3, { 204, 508, 116, 16 }, { 210, 524, 104, 94 } },
    { "mix", "Mix", 3, { 320, 508, 116, 16 }, { 326, 524, 104, 94 } },
    { "outGain", "Output", 3, { 436, 508, 116, 16 }, { 442, 524, 104, 94 } },
};

// createEditor returns a base editor pointer; the dynamic_cast yields null if it is not a
// TovrelinEditor, which the geometry test asserts against. The unique_ptr owns the window, so
// leaving a scope closes it, which the scale and reopening tests rely on.
std::unique_ptr<TovrelinEditor> openEditor (TovrelinProcessor& p)
{
    return std::unique_ptr<TovrelinEditor> (dynamic_cast<TovrelinEditor*> (p.createEditor()));
}

// Records what a host hears from the processor.
// What a host hears of parameter writes, in order: "begin id", "set id", "end id".
struct HostListener : juce::AudioProcessorListener
{
    // The new value is ignored; only the fact and the parameter's ID are kept.
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override { note ("set", p, index); }
    // Other processor change notices are not recorded, so events holds parameter traffic only.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override { note ("begin", p, index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override { note ("end", p, index); }

    // Builds entries such as "begin sub" by taking the parameter at index and reading its paramID,
    // which expects every parameter to be an AudioProcessorParameterWithID.
    void note (const char* what, juce::AudioProcessor* p, int index)
    {
        events.push_back (juce::String (what) + " " + dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index])->paramID);
    }

    // Kept in the order the callbacks arrive; tests compare the whole sequence or count the
    // entries that start with "begin".
    std::vector<juce::String> events;
};

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

// Compares red, green and blue within a per-channel tolerance and ignores alpha; callers pass 8
// where antialiased text blends into the background.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

// The panel at 100 %, the size a window opens at until the user chooses another; every
// child's bounds here are in the panel's own (100 %) coordinates.
TEST (Editor, GeometryAtTheDefaultSize)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    // Opens at 100 % only while the remembered scale is 1.0, which the remembered-scale test
    // restores at its end.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 640, 664));
    EXPECT_TRUE (editor->isResizable());

    EXPECT_EQ (EditorProbe::title (*editor).getBounds(), juce::Rectangle<int> (16, 16, 220, 40));
    EXPECT_EQ (EditorProbe::voicingLabel (*editor).getBounds(), juce::Rectangle<int> (334, 22, 110, 28));
    EXPECT_EQ (EditorProbe::voicingBox (*editor).getBounds(), juce::Rectangle<int> (444, 22, 180, 28));

    // The footer: one switch button 56 wide for each engine, right-aligned 16 from the
    // edge, and the latency line up to 8 short of them.
    const auto& buttons = EditorProbe::engineButtons (*editor);
    ASSERT_EQ (buttons.size(), (int) octaveEngines.size());
    // 624 is the panel's right edge less 16; with two engines, for example, the buttons would
    // start at 512 and the latency line would be 512 - 8 - 16 = 488 wide.
    const auto switchLeft = 624 - 56 * (int) octaveEngines.size();
    EXPECT_EQ (EditorProbe::info (*editor).getBounds(), juce::Rectangle<int> (16, 642, switchLeft - 8 - 16, 18));
    for (int i = 0; i < buttons.size(); ++i)
    {
        EXPECT_EQ (buttons[i]->getButtonText(), octaveEngines[(size_t) i].name);
        EXPECT_EQ (buttons[i]->getBounds(), juce::Rectangle<int> (switchLeft + 56 * i, 640, 56, 20));
    }

    auto& knobs = EditorProbe::knobs (*editor);
    auto& captions = EditorProbe::knobLabels (*editor);
    ASSERT_EQ (knobs.size(), 17);
    ASSERT_EQ (captions.size(), 17);
    // One attachment per knob, so each of the 17 sliders is bound to a parameter.
    ASSERT_EQ (EditorProbe::attachments (*editor), 17);

    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (knobRows[i].paramId);
        EXPECT_EQ (captions[i]->getText(), knobRows[i].caption);
        EXPECT_EQ (EditorProbe::sections (*editor)[i], knobRows[i].section);
        EXPECT_EQ (captions[i]->getBounds(), knobRows[i].captionBounds);
        EXPECT_EQ (knobs[i]->getBounds(), knobRows[i].sliderBounds);
        EXPECT_EQ (knobs[i]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knobs[i]->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knobs[i]->getTextBoxWidth(), 72);
        EXPECT_EQ (knobs[i]->getTextBoxHeight(), 18);
        EXPECT_TRUE (knobs[i]->isTextBoxEditable());
    }

    EXPECT_EQ (EditorProbe::title (*editor).getText(), "TOVRELIN");
    EXPECT_EQ (EditorProbe::voicingLabel (*editor).getText(), "Instrument");
}

// Scaled, every control sits where it sits at 100 %, times the scale, in the window's
// coordinates (within a pixel), and the window keeps the panel's shape.
TEST (Editor, ScalesFrom75To200PercentKeepingTheLayout)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);

    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> atFullSize;
    for (int i = 0; i < 17; ++i)
    {
        atFullSize.emplace_back (EditorProbe::knobs (*editor)[i], knobRows[i].sliderBounds);
        atFullSize.emplace_back (EditorProbe::knobLabels (*editor)[i], knobRows[i].captionBounds);
    }
    atFullSize.emplace_back (&EditorProbe::title (*editor), juce::Rectangle<int> (16, 16, 220, 40));
    atFullSize.emplace_back (&EditorProbe::voicingBox (*editor), juce::Rectangle<int> (444, 22, 180, 28));
    atFullSize.emplace_back (&EditorProbe::info (*editor), EditorProbe::info (*editor).getBounds());
    for (auto* button : EditorProbe::engineButtons (*editor))
        atFullSize.emplace_back (button, button->getBounds());

    // Every scale is applied to the same editor in turn; each setUserScale must resize the window,
    // not only the content.
    for (const auto scale : { 0.75f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        editor->setUserScale (scale);
        // 640 x 0.75 = 480 and 664 x 0.75 = 498, both whole, so the rounding only matters for
        // other scales.
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (640 * scale));
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (664 * scale));
        EXPECT_FLOAT_EQ (editor->getUserScale(), scale);

        for (const auto& [child, bounds] : atFullSize)
        {
            // getLocalArea maps the child's bounds through the editor's internal scaling into
            // window coordinates; the 1 pixel tolerance absorbs rounding of the scaled bounds.
            const auto shown = editor->getLocalArea (child, child->getLocalBounds().toFloat());
            const auto expected = bounds.toFloat() * scale;
            EXPECT_NEAR (shown.getX(), expected.getX(), 1.0f) << child->getName();
            EXPECT_NEAR (shown.getY(), expected.getY(), 1.0f);
            EXPECT_NEAR (shown.getRight(), expected.getRight(), 1.0f);
            EXPECT_NEAR (shown.getBottom(), expected.getBottom(), 1.0f);
        }
    }

    // A host's content scale (the editor's own transform) multiplies the user's.
    editor->setUserScale (1.5f);
    // The host factor scales the editor's own transform: its width stays 960 (640 x 1.5), while
    // its screen bounds become 960 x 1.25 = 1200 by 996 x 1.25 = 1245.
    editor->setScaleFactor (1.25f);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getScreenBounds(), juce::Rectangle<int> (0, 0, 1200, 1245));
    const auto knob = editor->getScreenBounds().getTopLeft().toFloat()
                    + editor->getLocalArea (EditorProbe::knobs (*editor)[0], EditorProbe::knobs (*editor)[0]->getLocalBounds().toFloat()).getTopLeft() * 1.25f;
    // The first knob's 36 by 98 corner lands at 67.5 by 183.75 on screen, both factors multiplied.
    EXPECT_NEAR (knob.x, 36.0f * 1.5f * 1.25f, 1.0f);
    EXPECT_NEAR (knob.y, 98.0f * 1.5f * 1.25f, 1.0f);
}

// A size asked for off the panel's shape, or beyond the scales, ends on the shape, as
// large as fits within what was asked; so does a host's request through the constrainer.
TEST (Editor, ASizeOffTheShapeEndsOnIt)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);

    // Worked cases: 600 high allows 600 x 640 / 664 = 578 wide; 800 wide allows 800 x 664 / 640 =
    // 830 high; the scale limits clamp to 1280 x 1328 and 480 x 498.
    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {
        { 1000, 600, 578, 600 },   // the height decides
        { 800, 1400, 800, 830 },   // the width decides
        { 3000, 3000, 1280, 1328 }, // at most 200 %
        { 100, 100, 480, 498 },    // at least 75 %
        { 960, 996, 960, 996 },    // on the shape already: 150 %
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        editor->setSize (c.width, c.height);
        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (editor->getHeight(), c.expectedHeight);

        // Returns to the default size first so the constrained request starts from the panel's
        // shape, not from the last case's result.
        editor->setSize (640, 664);
        editor->setBoundsConstrained ({ 0, 0, c.width, c.height });
        const auto ratio = (double) editor->getWidth() / editor->getHeight();
        // 0.002 allows for a one-pixel rounding of either side.
        EXPECT_NEAR (ratio, 640.0 / 664.0, 0.002);
        EXPECT_GE (editor->getWidth(), 480);
        EXPECT_LE (editor->getWidth(), 1280);
    }
}

// The scale a user settles on is kept for the next window, in this process or another;
// the saved plug-in state does not carry it.
TEST (Editor, TheChosenScaleOpensTheNextWindow)
{
    TovrelinProcessor p;
    juce::MemoryBlock stateBefore;
    // Snapshot of the plug-in state before any scale change, compared below to show the scale is
    // not stored in it.
    p.getStateInformation (stateBefore);
    {
        auto editor = openEditor (p);
        editor->setUserScale (1.5f);
        // The scale is saved asynchronously, so the message loop is pumped until the remembered
        // value reads 1.5.
        EXPECT_TRUE (runMessageLoopUntil ([] { return std::abs (editorsettings::rememberedScale() - 1.5f) < 1.0e-4f; }));
    }

    EXPECT_TRUE (editorsettings::file().existsAsFile());
    EXPECT_NE (editorsettings::file().getFileName(), "Tovrelin.settings");

    // A separate processor shows that the scale comes from the settings, not from the first
    // processor; 150 % of 640 x 664 gives 960 x 996.
    TovrelinProcessor another;
    auto next = openEditor (another);
    EXPECT_EQ (next->getWidth(), 960);
    EXPECT_EQ (next->getHeight(), 996);

    juce::MemoryBlock stateAfter;
    p.getStateInformation (stateAfter);
    EXPECT_EQ (stateAfter, stateBefore);

    // Puts the remembered scale back to 1.0, since it outlives this process and sets the size of
    // every later window.
    next->setUserScale (1.0f);
    EXPECT_TRUE (runMessageLoopUntil ([] { return std::abs (editorsettings::rememberedScale() - 1.0f) < 1.0e-4f; }));
}

TEST (Editor, EachKnobDrivesItsOwnParameterBothWays)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);
    auto& knobs = EditorProbe::knobs (*editor);

    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (knobRows[i].paramId);
        auto* parameter = p.apvts.getParameter (knobRows[i].paramId);
        const auto range = parameter->getNormalisableRange();
        // The slider's range is the parameter's range in real units, not 0 to 1.
        EXPECT_EQ (knobs[i]->getMinimum(), range.start);
        EXPECT_EQ (knobs[i]->getMaximum(), range.end);
        EXPECT_DOUBLE_EQ (knobs[i]->getValue(), parameter->convertFrom0to1 (parameter->getValue()));

        // A value 30 % along the range; snapToLegalValue rounds it for stepped or discrete
        // parameters before comparing with the raw value.
        const auto target = range.convertFrom0to1 (0.3f);
        knobs[i]->setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (p.apvts.getRawParameterValue (knobRows[i].paramId)->load(), range.snapToLegalValue (target), 1e-4);

        // The knob is checked straight after, so the attachment has to move it synchronously on
        // this thread.
        parameter->setValueNotifyingHost (0.8f);
        EXPECT_NEAR (knobs[i]->getValue(), parameter->convertFrom0to1 (0.8f), 1e-4);
    }
}

TEST (Editor, PaintsTheBackgroundRulesAndTitles)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);
    // A snapshot at scale 1.0 includes the children and matches the panel's 640 x 664.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 640);
    ASSERT_EQ (image.getHeight(), 664);

    // Horizontal rules lie 22 above each section's captions (82 - 22 = 60) and span x 16 to 624; x
    // 17 and 622 must hit the rule, x 10 must not.
    for (const auto y : { 60, 202, 344, 486 })
    {
        EXPECT_EQ (pixel (image, 17, y).getARGB(), 0xff2c2f38u) << y;
        EXPECT_EQ (pixel (image, 622, y).getARGB(), 0xff2c2f38u) << y;
        EXPECT_NE (pixel (image, 10, y).getARGB(), 0xff2c2f38u) << y; // 16 pixels in from each side
    }

    // The top and bottom edge pixels are checked against two different colours, so the background
    // varies from top to bottom.
    EXPECT_TRUE (near (pixel (image, 4, 0), juce::Colour (0xff20232b))) << pixel (image, 4, 0).toString();
    EXPECT_TRUE (near (pixel (image, 4, 663), juce::Colour (0xff15161b))) << pixel (image, 4, 663).toString();

    // Searches a rectangle for any pixel within tolerance, because antialiased text may hit the
    // exact colour on only a few pixels.
    auto anyPixelNear = [&] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (pixel (image, x, y), colour, tolerance))
                    return true;
        return false;
    };

    EXPECT_TRUE (anyPixelNear ({ 16, 16, 220, 40 }, juce::Colour (0xff5ad1c8), 8)) << "teal title";
    // Section titles start 4 pixels below each rule.
    for (const auto y : { 64, 206, 348, 490 })
        EXPECT_TRUE (anyPixelNear ({ 20, y, 240, 14 }, juce::Colour (0xff545b69), 8)) << "section title at " << y;
}

TEST (Editor, ChoosingOctaveBassSetsItsKnobsAndFilters)
{
    HostHarness host;
    host.prepare (48000.0, 256);
    // Input gain and mix are set first: the voicing must overwrite mix but leave inGain at 5.
    host.set (parameterIds::inGain, 5.0f);
    host.set (parameterIds::mix, 0.4f);
    auto editor = openEditor (host.processor());
    HostListener listener;
    host.processor().addListener (&listener);

    // Item index 3 is chosen with a synchronous notification, so all of its writes reach the
    // listener before it is removed.
    EditorProbe::voicingBox (*editor).setSelectedItemIndex (3, juce::sendNotificationSync);
    host.processor().removeListener (&listener);

    // Sixteen knob values; inGain is absent because the voicing does not set it.
    const std::pair<const char*, float> expected[] = {
        { "direct", 0.55f }, { "sub2", 0.5f },   { "sub", 0.9f },     { "up", 0.0f },       { "up2", 0.0f },    { "drive", 0.18f },
        { "tone", 1800.0f }, { "body", 0.5f },   { "dynamics", 0.3f }, { "attack", 0.0f },  { "vibrato", 0.0f }, { "breath", 0.0f },
        { "ensemble", 0.0f }, { "reverb", 0.05f }, { "mix", 1.0f },     { "outGain", 0.0f },
    };

    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (host.get (id), value) << id;

    // host.get returns the preset in its own units, the item index 3, not a normalised value.
    EXPECT_EQ (host.get (parameterIds::preset), 3.0f);
    EXPECT_FLOAT_EQ (host.get (parameterIds::inGain), 5.0f);

    // The knobs show the new values at once.
    auto& knobs = EditorProbe::knobs (*editor);
    for (int i = 0; i < 17; ++i)
        EXPECT_NEAR (knobs[i]->getValue(), host.get (knobRows[i].paramId), 1e-4) << knobRows[i].paramId;

    // The host hears seventeen changes in the documented order, each one a whole gesture,
    // so that touch and latch automation record the choice.
    std::vector<juce::String> gestures;
    // Expected order: the preset first, then the knobs in panel order without inGain, each wrapped
    // in begin, set and end, which makes 17 gestures.
    for (const auto* id : { "preset", "direct", "sub2", "sub", "up", "up2", "drive", "tone", "body", "dynamics", "attack", "vibrato",
                            "breath", "ensemble", "reverb", "mix", "outGain" })
        for (const auto* step : { "begin ", "set ", "end " })
            gestures.push_back (juce::String (step) + id);
    EXPECT_EQ (listener.events, gestures);

    // And the filters follow at the next block.
    host.run (signals::silence (16, 2), { 16 });
    // The expected filter comes from designing voicing 3's filter spec at the same 48 kHz the host
    // prepared.
    const auto d = voicing::design (voicings[3].filters, 48000.0);
    const auto& formant = host.processor().getChain().getFormantFilter();
    EXPECT_EQ (formant.getNumBands(), 2);
    EXPECT_EQ (formant.getLowCut(), d.lowCut);
    EXPECT_EQ (formant.getBand (0), d.bands[0]);
}

TEST (Editor, EveryVoicingSetsMixToOneAndStoresItsIndex)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);
    auto* preset = p.apvts.getParameter (parameterIds::preset);

    // Index 0 comes last because the list already shows it, so every pick is a change of
    // selection.
    for (const auto v : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 }) // the list opens on "Organ"
    {
        // Mix is lowered before each pick so that reading 1.0 afterwards proves the pick wrote it.
        p.apvts.getParameter (parameterIds::mix)->setValueNotifyingHost (0.1f);
        EditorProbe::voicingBox (*editor).setSelectedItemIndex (v, juce::sendNotificationSync);
        EXPECT_EQ (p.apvts.getRawParameterValue (parameterIds::mix)->load(), 1.0f) << v;
        // Twelve choices normalise as index / 11; item 3, for example, gives 3 / 11 = 0.2727.
        EXPECT_FLOAT_EQ (preset->getValue(), (float) v / 11.0f) << v;
    }

    EXPECT_EQ (p.apvts.getRawParameterValue (parameterIds::outGain)->load(), 0.0f); // Organ
    EditorProbe::voicingBox (*editor).setSelectedItemIndex (9, juce::sendNotificationSync);
    // Item 9 writes an output gain of -1 where item 0 wrote 0.
    EXPECT_EQ (p.apvts.getRawParameterValue (parameterIds::outGain)->load(), -1.0f); // Pipe Organ
}

// The list shows "preset" whoever moves it, at once or, from another thread, as soon as
// the message thread runs; it writes nothing back and applies no knob positions.
TEST (Editor, TheInstrumentListFollowsPresetWhoeverMovesIt)
{
    HostHarness host;
    host.prepare (48000.0, 256);
    applyVoicing (host.processor(), 1);
    auto editor = openEditor (host.processor());
    auto& box = EditorProbe::voicingBox (*editor);
    ASSERT_EQ (box.getSelectedItemIndex(), 1);

    struct Case
    {
        const char* description;
        int voicing;
        std::function<void()> move;
    };

    // Returns a closure that captures v by value and the host by reference, so each case writes
    // its own index when run.
    const auto hostWrites = [&] (int v) { return [&host, v] { host.set (parameterIds::preset, (float) v); }; };
    const Case cases[] = {
        { "the host writes 3", 3, hostWrites (3) },
        { "the host writes 7", 7, hostWrites (7) },
        { "the host writes 0", 0, hostWrites (0) },
        { "the host writes 5 on its audio thread", 5, [&] { std::thread (hostWrites (5)).join(); } },
        { "a state holding 7 restored over 2", 7, [&]
          {
              // Preset is set to 2 first so that restoring a state holding 7 is a real change.
              host.set (parameterIds::preset, 2.0f);
              const auto state = stateWithVoicing (7);
              host.processor().setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "another editor chooses 9", 9, [&]
          {
              // The second editor is closed when the lambda returns, after its pick has written
              // the parameters.
              auto other = openEditor (host.processor());
              EditorProbe::voicingBox (*other).setSelectedItemIndex (9, juce::sendNotificationSync);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Knob values before the move, to show that a move not made by a list leaves them alone.
        std::map<juce::String, float> knobsBefore;
        for (const auto& row : knobRows)
            knobsBefore[row.paramId] = host.get (row.paramId);

        // A write from a list is a gesture per parameter; only the other editor's pick may make any.
        HostListener listener;
        host.processor().addListener (&listener);
        c.move();
        // Pumps messages until the list shows the case's voicing, which covers updates posted from
        // other threads.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return box.getSelectedItemIndex() == c.voicing; }));
        // Flushes remaining queued messages so any late writes are recorded before the listener is
        // removed.
        dispatchPendingMessages();
        host.processor().removeListener (&listener);
        const auto byAnotherEditor = juce::String (c.description).startsWith ("another editor");
        const auto gestures = std::count_if (listener.events.begin(), listener.events.end(), [] (const juce::String& e) { return e.startsWith ("begin"); });

        EXPECT_EQ (box.getSelectedItemIndex(), c.voicing);
        EXPECT_EQ (juce::roundToInt (host.get (parameterIds::preset)), c.voicing);
        // Only a pick in another editor makes gestures, 17 as in the octave bass test; writes to
        // preset alone make none.
        EXPECT_EQ (gestures, byAnotherEditor ? 17 : 0);

        // The knobs keep their values, or take the restored state's (a fresh one's defaults),
        // never the voicing's positions; a pick in a list applies those.
        const auto restored = juce::String (c.description).contains ("restored");
        for (const auto& [id, value] : knobsBefore)
        {
            if (! byAnotherEditor)
            {
                // A restored state sets the knobs to their defaults from parameterTable, not to
                // the voicing's positions.
                EXPECT_FLOAT_EQ (host.get (id.toRawUTF8()), restored ? parameterTable[parameterIndex (id.toStdString())].defaultValue : value) << id;
            }
        }
    }
}

TEST (Editor, ReopeningShowsTheChosenVoicing)
{
    TovrelinProcessor p;
    {
        auto editor = openEditor (p);
        EXPECT_EQ (EditorProbe::voicingBox (*editor).getSelectedItemIndex(), 0);
        // Item IDs are index + 1, since a ComboBox treats ID 0 as no selection.
        EXPECT_EQ (EditorProbe::voicingBox (*editor).getNumItems(), 12);
        EXPECT_EQ (EditorProbe::voicingBox (*editor).getItemText (11), "Accordion Musette");
        EXPECT_EQ (EditorProbe::voicingBox (*editor).getItemId (11), 12);
        EditorProbe::voicingBox (*editor).setSelectedItemIndex (7, juce::sendNotificationSync);
    }

    auto editor = openEditor (p);
    // The new window reads the chosen voicing back from the processor.
    EXPECT_EQ (EditorProbe::voicingBox (*editor).getSelectedItemIndex(), 7);
}

TEST (Editor, AnEmptySelectionWritesNothing)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);
    HostListener listener;
    p.addListener (&listener);

    // The knob is moved without notification so that it no longer matches its parameter.
    EditorProbe::knobs (*editor)[0]->setValue (0.123, juce::dontSendNotification); // out of step with its parameter
    // ID 0 clears the selection; no voicing is applied and no parameter is written.
    EditorProbe::voicingBox (*editor).setSelectedId (0, juce::sendNotificationSync);
    p.removeListener (&listener);

    EXPECT_TRUE (listener.events.empty());
    // The knob shows 0.85 again, the direct parameter's value in a fresh processor, so an empty
    // selection re-reads the knobs.
    EXPECT_NEAR (EditorProbe::knobs (*editor)[0]->getValue(), 0.85, 1e-6); // re-read from the parameter
}

TEST (Editor, LatencyLineIsComputedWhenTheWindowOpens)
{
    // The spectral engine's 1536 samples give 1536 / 44.1 = 34.8, shown as 35 ms; 1536 / 48 = 32
    // ms; 1536 / 96 = 16 ms.
    for (const auto& [rate, text] : { std::pair { 44100.0, "35" }, std::pair { 48000.0, "32" }, std::pair { 96000.0, "16" } })
    {
        TovrelinProcessor p;
        // The rate is set before prepareToPlay so the processor reports it when the editor opens.
        p.setRateAndBufferSizeDetails (rate, 256);
        p.prepareToPlay (rate, 256);
        auto editor = openEditor (p);
        EXPECT_EQ (EditorProbe::info (*editor).getText(), juce::String ("Polyphonic spectral engine  -  latency ~") + text + " ms");
    }
}

// Until a rate is known (nothing prepared yet, no audio device running) the line gives the
// latency in samples, which holds at every rate; once the host prepares, in milliseconds,
// following each new rate.
TEST (Editor, LatencyLineGivesSamplesUntilARateIsKnownThenFollowsTheRate)
{
    TovrelinProcessor unprepared;
    auto editor = openEditor (unprepared);
    auto& line = EditorProbe::info (*editor);
    EXPECT_EQ (line.getText(), "Polyphonic spectral engine  -  latency 1536 samples");

    // The live engine reports 0 samples; switching back restores the spectral engine before the
    // rates are tried.
    setParameter (unprepared, parameterIds::engine, 1.0f);
    EXPECT_EQ (line.getText(), "Live engine, for playing through  -  latency 0 samples");
    setParameter (unprepared, parameterIds::engine, 0.0f);

    // Each rate differs from the one before, so each step must change the text, which is updated
    // asynchronously.
    for (const auto& [rate, text] : { std::pair { 48000.0, "~32 ms" }, std::pair { 96000.0, "~16 ms" }, std::pair { 44100.0, "~35 ms" } })
    {
        SCOPED_TRACE (rate);
        unprepared.setRateAndBufferSizeDetails (rate, 256);
        unprepared.prepareToPlay (rate, 256);
        const auto expected = juce::String ("Polyphonic spectral engine  -  latency ") + text;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return line.getText() == expected; })) << line.getText();
    }
}

// The engine switch writes "engine" as a knob would, and follows it whoever moves it; the
// latency line states the chosen engine's latency.
TEST (Editor, TheEngineSwitchChoosesTheEngineAndTheLatencyLineFollows)
{
    HostHarness host;
    host.prepare (48000.0, 256);
    auto editor = openEditor (host.processor());
    auto& buttons = EditorProbe::engineButtons (*editor);
    ASSERT_EQ (buttons.size(), (int) octaveEngines.size());
    EXPECT_TRUE (buttons[0]->getToggleState());
    EXPECT_EQ (EditorProbe::info (*editor).getText(), "Polyphonic spectral engine  -  latency ~32 ms");

    for (int engine = 0; engine < buttons.size(); ++engine)
    {
        const auto& row = octaveEngines[(size_t) engine];
        SCOPED_TRACE (row.name);
        // Calls the handler a click runs rather than simulating a mouse event.
        buttons[engine]->onClick(); // what a click runs
        EXPECT_EQ (host.processor().chosenEngine(), engine);
        for (int i = 0; i < buttons.size(); ++i)
            EXPECT_EQ (buttons[i]->getToggleState(), i == engine);
        EXPECT_EQ (EditorProbe::info (*editor).getText(),
                   juce::String (row.description) + "  -  latency ~" + juce::String (row.latency * 1000 / 48000) + " ms");

        // Resetting the parameter from outside must move the switch and the latency line back to
        // engine 0.
        host.set (parameterIds::engine, 0.0f); // as a host or a restored state does
        EXPECT_TRUE (buttons[0]->getToggleState());
        EXPECT_EQ (EditorProbe::info (*editor).getText(), "Polyphonic spectral engine  -  latency ~32 ms");
    }

    // The switch sits in the footer, clear of every knob and caption.
    for (auto* button : buttons)
    {
        // Each button lies inside the panel and overlaps no knob and not the latency line.
        EXPECT_TRUE (editor->getLocalBounds().contains (button->getBounds()));
        for (auto* knob : EditorProbe::knobs (*editor))
            EXPECT_FALSE (button->getBounds().intersects (knob->getBounds()));
        EXPECT_FALSE (button->getBounds().intersects (EditorProbe::info (*editor).getBounds()));
    }
}

// The sliders build their value boxes before they join the editor; they must still take
// the editor's palette (its text colour, no outline), not the default look's.
TEST (Editor, ValueBoxesTakeTheEditorsPalette)
{
    TovrelinProcessor p;
    auto editor = openEditor (p);
    auto& laf = EditorProbe::lookAndFeel (*editor);
    EXPECT_EQ (&editor->getLookAndFeel(), &laf);
    const juce::LookAndFeel_V4 defaultLook;
    // The palette must differ from the default look, or the checks below could not tell the two
    // apart.
    ASSERT_NE (laf.findColour (juce::Slider::textBoxTextColourId), defaultLook.findColour (juce::Slider::textBoxTextColourId));

    for (auto* knob : EditorProbe::knobs (*editor))
    {
        juce::Label* valueBox = nullptr;
        // The value box is the slider's Label child; if there are several, the last one is taken.
        for (auto* child : knob->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                valueBox = label;

        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), laf.findColour (juce::Slider::textBoxTextColourId));
        // An alpha of 0 means the value box draws no outline.
        EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId).getAlpha(), 0);
    }
}

TEST (Editor, OpenAndCloseManyTimesWhileBlocksRun)
{
    HostHarness host;
    host.prepare (48000.0, 256);
    std::atomic<bool> stop { false };
    // The audio thread processes blocks nonstop, each with one sample at 0.5, while the main
    // thread opens and closes editors; the test passes if nothing crashes or deadlocks.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.clear();
            block.setSample (0, 0, 0.5f);
            host.processor().processBlock (block, midi);
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        auto editor = openEditor (host.processor());
        // i % 12 goes through all twelve voicings five times, each pick writing parameters while
        // blocks run.
        EditorProbe::voicingBox (*editor).setSelectedItemIndex (i % 12, juce::sendNotificationSync);
        // The tone is written as a normalised 0 to 0.9 from the message thread at the same time.
        host.processor().apvts.getParameter (parameterIds::tone)->setValueNotifyingHost ((float) (i % 10) / 10.0f);
    }

    // The audio thread is stopped and joined before the host and its processor are destroyed.
    stop = true;
    audio.join();
}
