/*
 * Checks the processor's parameter layout against fixed expectations: how many parameters there
 * are and their order as hosts see it, each float's name, range, step, skew and default, how
 * normalised values map to plain ones, the two choice parameters, value text, and the README's
 * parameter table. Each test builds a fresh TovrelinProcessor and reaches parameters through its
 * apvts or getParameters(). The helper `parameter` throws on an unknown ID, so a misspelt ID fails
 * the test instead of dereferencing null. The README test compares the rows it reads from the file
 * with rows built from parameterTable, so the two must change together.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// One expected float parameter, with every number in plain units. A skew of 1 is linear; below 1
// gives the low end of the range more of the normalised travel.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, step, skew, defaultValue;
};

// The control surface as users and saved projects know it.
const ExpectedParameter expectedFloats[] = {
    { "inGain", "Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    { "direct", "Direct", 0.0f, 1.0f, 0.001f, 1.0f, 0.85f },
    { "sub2", "Sub -2 Oct", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "sub", "Sub -1 Oct", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f },
    { "up", "Up +1 Oct", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f },
    { "up2", "Up +2 Oct", 0.0f, 1.0f, 0.001f, 1.0f, 0.2f },
    { "drive", "Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.05f },
    { "tone", "Tone", 500.0f, 18000.0f, 1.0f, 0.3f, 8000.0f },
    { "body", "Body", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f },
    { "dynamics", "Dynamics", 0.0f, 1.0f, 0.001f, 1.0f, 0.1f },
    { "attack", "Attack / Swell", 0.0f, 2.0f, 0.001f, 0.4f, 0.0f },
    { "vibrato", "Vibrato", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "breath", "Breath", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f },
    { "ensemble", "Ensemble", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f },
    { "reverb", "Reverb", 0.0f, 1.0f, 0.001f, 1.0f, 0.15f },
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 1.0f },
    { "outGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
};

// New parameters join at the end, so that hosts that list by position keep their places.
const char* const expectedOrder[] = { "inGain", "preset",   "direct", "sub2",    "sub",    "up",       "up2",    "drive", "tone",   "body",
                                      "dynamics", "attack", "vibrato", "breath", "ensemble", "reverb", "mix",   "outGain", "engine" };

// Looks the ID up in the processor's AudioProcessorValueTreeState. When the ID is absent it throws
// std::runtime_error, which gtest reports as a failure of the calling test.
juce::RangedAudioParameter& parameter (TovrelinProcessor& p, const char* id)
{
    auto* found = p.apvts.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}
} // namespace

TEST (ParameterLayout, ListsNineteenParametersInOrder)
{
    TovrelinProcessor p;
    const auto& list = p.getParameters();
    // Asserted rather than expected, so that the loop below can never index expectedOrder past its
    // 19 entries.
    ASSERT_EQ (list.size(), 19);

    for (int i = 0; i < list.size(); ++i)
    {
        // Every parameter must carry a paramID; a parameter without one turns the cast into null
        // and stops the test here.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (list[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, expectedOrder[i]) << "position " << i;
        const auto isEngine = withId->paramID == "engine"; // new in version 2, and not for automation
        // Only "engine" has version hint 2; every other parameter has 1.
        EXPECT_EQ (withId->getVersionHint(), isEngine ? 2 : 1);
        EXPECT_EQ (withId->isAutomatable(), ! isEngine);
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_TRUE (withId->getLabel().isEmpty());
    }
}

TEST (ParameterLayout, FloatRangesNamesAndDefaults)
{
    TovrelinProcessor p;

    for (const auto& e : expectedFloats)
    {
        SCOPED_TRACE (e.id);
        // `parameter` throws if the ID is missing, and the cast yields null for a parameter that
        // is not a float, such as a choice.
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (&parameter (p, e.id));
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (f->getName (100), e.name);
        // Compared exactly, not approximately: the range ends, step and skew must be these float
        // values.
        EXPECT_EQ (f->range.start, e.minimum);
        EXPECT_EQ (f->range.end, e.maximum);
        EXPECT_EQ (f->range.interval, e.step);
        EXPECT_EQ (f->range.skew, e.skew);
        EXPECT_FALSE (f->range.symmetricSkew);
        EXPECT_EQ (f->get(), e.defaultValue);
        // getDefaultValue is normalised. With symmetricSkew false, a plain value v maps to ((v -
        // min) / (max - min)) ^ skew. For "tone": (8000 - 500) / 17500 = 0.4286, and 0.4286 ^ 0.3
        // ≈ 0.776.
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (f)->getDefaultValue(), std::pow ((e.defaultValue - e.minimum) / (e.maximum - e.minimum), e.skew));
    }
}

TEST (ParameterLayout, NormalisationFollowsSkewAndStep)
{
    TovrelinProcessor p;
    auto& tone = parameter (p, "tone");
    auto& attack = parameter (p, "attack");

    // "tone" gives the low frequencies most of the travel: 0.5 lands near 2236 Hz.
    EXPECT_FLOAT_EQ (tone.convertFrom0to1 (0.5f), std::round (500.0f + 17500.0f * std::pow (0.5f, 1.0f / 0.3f)));
    // Traced: 0.5 ^ (1 / 0.3) ≈ 0.0992, 17500 × 0.0992 ≈ 1736.2, plus 500 gives 2236.2, which the
    // step of 1 rounds to 2236.
    EXPECT_EQ (tone.convertFrom0to1 (0.5f), 2236.0f);
    // The same default as in the float test, worked in double: 7500 / 17500 raised to 0.3.
    EXPECT_NEAR (tone.getDefaultValue(), std::pow (7500.0 / 17500.0, 0.3), 1e-6);
    // 0.5 ^ 2.5 ≈ 0.1768, and doubling it gives 0.3536. The tolerance of 0.0005 lets the step of
    // 0.001 snap this to 0.354.
    EXPECT_NEAR (attack.convertFrom0to1 (0.5f), 2.0 * std::pow (0.5, 1.0 / 0.4), 0.0005);

    // Both gain ranges run linearly from -24 to +24 dB, so the default of 0 dB sits exactly at
    // 0.5.
    EXPECT_FLOAT_EQ (parameter (p, "inGain").getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameter (p, "outGain").getDefaultValue(), 0.5f);
    EXPECT_EQ (parameter (p, "inGain").convertFrom0to1 (0.0f), -24.0f); // the minimum is not silence
}

TEST (ParameterLayout, UnitParametersTakeExactlyThousandAndOneSteps)
{
    TovrelinProcessor p;

    for (const auto* id : { "direct", "sub2", "sub", "up", "up2", "drive", "body", "dynamics", "vibrato", "breath", "ensemble", "reverb", "mix" })
    {
        SCOPED_TRACE (id);
        auto& param = parameter (p, id);
        // Normalised and plain values are the same on a 0…1 range. 0.0004 is below half a step
        // (0.0005), so it snaps to 0; 0.0006 is above, so it snaps to 0.001.
        EXPECT_EQ (param.convertFrom0to1 (0.0004f), 0.0f);
        EXPECT_FLOAT_EQ (param.convertFrom0to1 (0.0006f), 0.001f);
        EXPECT_FLOAT_EQ (param.convertFrom0to1 (0.5004f), 0.5f);
        EXPECT_EQ (param.convertFrom0to1 (1.0f), 1.0f);

        std::set<float> values;
        // 100001 evenly spaced normalised inputs must produce exactly the 1001 values 0, 0.001, …,
        // 1. Float rounding must not skip a step or add values that lie between steps.
        for (int i = 0; i <= 100000; ++i)
            values.insert (param.convertFrom0to1 ((float) i / 100000.0f));
        EXPECT_EQ (values.size(), 1001u);
    }
}

TEST (ParameterLayout, PresetChoiceNamesTheTwelveVoicings)
{
    TovrelinProcessor p;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (p, "preset"));
    ASSERT_NE (choice, nullptr);

    const juce::StringArray names { "Organ",   "String Machine", "Synth Brass", "Octave Bass", "Cello (Bowed)", "Shimmer 12-String",
                                    "Trumpet", "Saxophone",      "Flute",       "Pipe Organ",  "Warm Pad",      "Accordion Musette" };
    // The static list and the parameter's own choices must be the same twelve names, in the same
    // order.
    EXPECT_EQ (TovrelinProcessor::getPresetNames(), names);
    EXPECT_EQ (choice->choices, names);
    EXPECT_EQ (choice->getName (100), "Instrument");
    EXPECT_EQ (choice->getIndex(), 0);
    EXPECT_EQ (choice->getCurrentValueAsText(), "Organ");

    // setValueNotifyingHost takes a normalised value, and 1.0 selects the last index, 11.
    choice->setValueNotifyingHost (1.0f);
    EXPECT_EQ (choice->getIndex(), 11);
    EXPECT_EQ (choice->getCurrentValueAsText(), "Accordion Musette");
    // Text to value: a choice's name gives the normalised position of its index, here index 3.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (choice)->getValueForText ("Octave Bass"), choice->convertTo0to1 (3.0f));
}

TEST (ParameterLayout, EngineChoosesARowOfTheEngineTableAndStartsOnStudio)
{
    TovrelinProcessor p;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (p, "engine"));
    ASSERT_NE (choice, nullptr);
    // Asserted first, so that the loop below can index choices by every row of octaveEngines.
    ASSERT_EQ (choice->choices.size(), (int) octaveEngines.size());
    EXPECT_EQ (choice->choices[0], "Studio");
    EXPECT_EQ (choice->getName (100), "Engine");
    EXPECT_EQ (choice->getIndex(), 0);

    for (size_t row = 0; row < octaveEngines.size(); ++row)
    {
        EXPECT_EQ (choice->choices[(int) row], octaveEngines[row].name);
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (choice)->getValueForText (octaveEngines[row].name), choice->convertTo0to1 ((float) row));
    }
}

// The value text shows as many decimals as the step has: 0.1 gives one, 1 gives none, 0.001 gives
// three.
TEST (ParameterLayout, ValueTextUsesTheStepsDecimals)
{
    TovrelinProcessor p;
    EXPECT_EQ (parameter (p, "inGain").getCurrentValueAsText(), "0.0");
    EXPECT_EQ (parameter (p, "tone").getCurrentValueAsText(), "8000");
    EXPECT_EQ (parameter (p, "direct").getCurrentValueAsText(), "0.850");
    // The text 1234.4 is parsed, then snapped to the step of 1 on its way back to plain, which
    // gives 1234.
    EXPECT_FLOAT_EQ (parameter (p, "tone").convertFrom0to1 (parameter (p, "tone").getValueForText ("1234.4")), 1234.0f);
}

namespace
{
std::string numberText (float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// A row of the README's parameter table as the parameter table says it should read: ID,
// name, range (a float's ends, step and any skew; a choice's names) and default.
std::vector<std::string> readmeCellsFor (const ParameterSpec& spec)
{
    std::string range, defaultText;

    if (spec.isChoice())
    {
        // A choice's range cell is its names joined with " / ", in index order.
        for (int i = 0; i < spec.numChoices(); ++i)
            range += (i == 0 ? "" : " / ") + std::string (spec.choices[i]);

        // A choice's default is stored as an index in a float, and the cell shows that index's
        // name.
        defaultText = spec.choices[(int) spec.defaultValue];
    }
    else
    {
        // For "tone" this builds "500 … 18000, step 1, skew 0.3".
        range = numberText (spec.minimum) + " … " + numberText (spec.maximum) + ", step " + numberText (spec.step);
        // A linear range (skew 1) has no skew in its cell.
        if (spec.skew != 1.0f)
            range += ", skew " + numberText (spec.skew);

        defaultText = numberText (spec.defaultValue);
    }

    // The ID cell is wrapped in backticks, which is how Markdown marks code.
    return { "`" + std::string (spec.id) + "`", spec.name, range, defaultText };
}

// Splits a Markdown table row into cells trimmed of spaces; a space-only cell becomes "". Because
// getline extracts nothing after the final '|', "| a | b |" gives two cells, not three.
std::vector<std::string> tableCells (const std::string& line)
{
    std::vector<std::string> cells;
    // Skips the leading pipe so that the first cell is not an empty one. The caller passes only
    // lines that start with '|'.
    std::istringstream row (line.substr (1));
    std::string cell;

    while (std::getline (row, cell, '|'))
    {
        const auto first = cell.find_first_not_of (' ');
        const auto last = cell.find_last_not_of (' ');
        cells.push_back (first == std::string::npos ? "" : cell.substr (first, last - first + 1));
    }

    return cells;
}
} // namespace

TEST (ParameterLayout, TheReadmeTableShowsEveryParameterAsItIs)
{
    std::ifstream readme (std::string (TOVRELIN_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE (readme.good());

    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inTable = false;

    while (std::getline (readme, line))
    {
        // The header row switches table reading on. Separator rows starting with "|---" are
        // skipped, and the first line that does not start with '|' ends the table.
        if (line.rfind ("| ID | Name | Range | Default |", 0) == 0)
            inTable = true;
        else if (inTable && line.rfind ("|---", 0) != 0)
        {
            if (line.rfind ("|", 0) != 0)
                break;

            auto cells = tableCells (line);
            // Pads short rows with "" and cuts long ones to the four columns readmeCellsFor
            // produces, so that the rows compare column by column.
            cells.resize (4);
            rows.push_back (cells);
        }
    }

    // Asserted, so that the loop below never indexes parameterTable past its end.
    ASSERT_EQ (rows.size(), parameterTable.size());

    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i], readmeCellsFor (parameterTable[i])) << "README row " << i + 1;
}
