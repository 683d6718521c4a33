#include "dsp/maths/Glide.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
const int glideLength = (int) std::floor (Glide::glideSeconds * rate); // 960

std::vector<float> nextValues (Glide& glide, int n)
{
    std::vector<float> values ((size_t) n);
    for (auto& v : values)
        v = glide.next();
    return values;
}
} // namespace

// A control's first value after prepare or reset is taken at once; later ones are
// reached in a straight line over the glide time.
TEST (Glide, AControlTakesItsFirstValueAtOnceAndGlidesToTheNext)
{
    Glide control;
    control.prepare (rate);
    control.setTarget (0.8f);
    EXPECT_FALSE (control.isGliding());
    EXPECT_EQ (nextValues (control, 3), std::vector<float> (3, 0.8f));

    control.setTarget (0.2f);
    const auto ramp = nextValues (control, glideLength + 5);
    for (int k = 1; k <= glideLength; ++k)
        ASSERT_NEAR (ramp[(size_t) k - 1], 0.8f + (0.2f - 0.8f) * (float) k / (float) glideLength, 1e-4f) << k; // float steps, summed
    EXPECT_EQ (ramp.back(), 0.2f);

    control.setTarget (0.5f);
    control.reset();
    control.setTarget (0.9f);
    EXPECT_FALSE (control.isGliding());
    EXPECT_EQ (control.next(), 0.9f);
}

// A level the whole output passes through starts from silence, fades in at its first
// value, and carries on across later prepares (which take it to where it was heading)
// and resets (which leave it alone).
TEST (Glide, ALevelFromSilenceFadesInOnceAndCarriesOn)
{
    Glide level { Glide::Start::fromSilence };
    EXPECT_EQ (level.getCurrent(), 0.0f);
    level.prepare (rate);
    level.setTarget (1.0f);
    const auto fadeIn = nextValues (level, glideLength);
    EXPECT_NEAR (fadeIn.front(), 1.0f / (float) glideLength, 1e-6f);
    EXPECT_EQ (fadeIn.back(), 1.0f);

    level.setTarget (0.5f);
    level.next();
    level.reset();
    EXPECT_TRUE (level.isGliding());

    level.prepare (rate);
    EXPECT_FALSE (level.isGliding());
    EXPECT_EQ (level.next(), 0.5f);
}

// forEachRun hands a stage its controls as one value per run while they all rest, and
// as one value per sample, in runs, while any of them glides: the same values next()
// would give.
TEST (Glide, RunsGiveEachControlsValuesSampleBySample)
{
    Glide a, b, aCopy, bCopy;
    for (auto* g : { &a, &b, &aCopy, &bCopy })
        g->prepare (rate);
    for (auto* g : { &a, &aCopy })
        g->setTarget (1.0f);
    for (auto* g : { &b, &bCopy })
        g->setTarget (3.0f);

    int calls = 0;
    forEachRun (std::array { &a, &b }, 1000, [&] (int start, int count, auto x, auto y)
    {
        ++calls;
        EXPECT_EQ (start, 0);
        EXPECT_EQ (count, 1000);
        if constexpr (std::is_same_v<decltype (x), Glide::Constant>)
        {
            EXPECT_EQ (x.value, 1.0f);
            EXPECT_EQ (y.value, 3.0f);
        }
        else
        {
            ADD_FAILURE() << "per sample while both rest";
        }
    });
    EXPECT_EQ (calls, 1);

    for (auto* g : { &a, &aCopy })
        g->setTarget (2.0f); // b rests; a glides, so both come per sample

    std::vector<float> seenA, seenB;
    std::vector<int> starts;
    forEachRun (std::array { &a, &b }, 1500, [&] (int start, int count, auto x, auto y)
    {
        starts.push_back (start);
        for (int i = 0; i < count; ++i)
        {
            seenA.push_back (x[i]);
            seenB.push_back (y[i]);
        }
    });

    EXPECT_EQ (seenA, nextValues (aCopy, 1500));
    EXPECT_EQ (seenB, nextValues (bCopy, 1500));
    EXPECT_EQ (starts.size(), (size_t) (glideLength / Glide::runLength + 1)); // per sample up to the run that ends the glide, then one run
    for (size_t r = 1; r + 1 < starts.size(); ++r)
        EXPECT_EQ (starts[r] - starts[r - 1], Glide::runLength);
}

TEST (Glide, ACrossfadeWeighsItsSamplesOneStepEachAndEndsWhole)
{
    Crossfade fade;
    fade.prepare (rate);
    EXPECT_FALSE (fade.isRunning());
    EXPECT_EQ (fade.samplesLeft(), 0);

    fade.start();
    EXPECT_EQ (fade.samplesLeft(), glideLength);
    for (int k = 1; k <= glideLength; ++k)
    {
        ASSERT_TRUE (fade.isRunning());
        ASSERT_EQ (fade.next(), (float) k / (float) glideLength);
        ASSERT_EQ (fade.samplesLeft(), glideLength - k);
    }
    EXPECT_FALSE (fade.isRunning());

    Crossfade atOneHertz;
    atOneHertz.prepare (1.0); // shorter than a sample: one whole step
    atOneHertz.start();
    EXPECT_EQ (atOneHertz.next(), 1.0f);
    EXPECT_FALSE (atOneHertz.isRunning());
}

// A stage switched on or off fades in or out; a setting that changes during a fade is
// taken up where that fade ends, so the shares do not depend on block boundaries.
TEST (Glide, ASwitchFadesAndTakesUpALateChangeWhereItsFadeEnds)
{
    SwitchFade onOff;
    onOff.prepare (rate);
    onOff.set (false);
    EXPECT_FALSE (onOff.isRunning());

    onOff.set (true);
    ASSERT_TRUE (onOff.isFading());
    std::vector<float> shares;
    for (int i = 0; i < glideLength / 2; ++i)
        shares.push_back (onOff.nextShare());
    onOff.set (false); // while fading in
    while (onOff.isFading())
        shares.push_back (onOff.nextShare());

    ASSERT_EQ (shares.size(), (size_t) (2 * glideLength));
    for (int k = 1; k <= glideLength; ++k)
    {
        ASSERT_EQ (shares[(size_t) k - 1], (float) k / (float) glideLength) << "in, " << k;
        ASSERT_EQ (shares[(size_t) (glideLength + k - 1)], 1.0f - (float) k / (float) glideLength) << "out, " << k;
    }
    EXPECT_FALSE (onOff.isRunning());
}
