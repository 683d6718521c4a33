#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** How far an optimised stage (vectorised maths, a real transform) may stray from the
    plain one it replaces, on the same input: this share of the plain output's peak, per
    sample. Float rounding, compounded through a chain's feedback, stays well inside it. */
constexpr float plainPathTolerance = 1e-4f;

/** Expects the optimised output within that share of the plain one's peak, sample by
    sample (and a peak large enough for the comparison to mean something). */
inline void expectWithinPlainPathTolerance (const std::vector<float>& optimised, const std::vector<float>& plain)
{
    ASSERT_EQ (optimised.size(), plain.size());
    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        peak = std::max (peak, std::abs (plain[i]));
        worst = std::max (worst, std::abs (optimised[i] - plain[i]));
    }

    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (worst, plainPathTolerance * peak);
}
