#pragma once

/** How far an optimised stage (vectorised maths, a real transform) may stray from the
    plain one it replaces, on the same input: this share of the plain output's peak, per
    sample. Float rounding, compounded through a chain's feedback, stays well inside it. */
constexpr float plainPathTolerance = 1e-4f;
