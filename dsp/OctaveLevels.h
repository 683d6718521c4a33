#pragma once

/** The levels of an octave stack's five voices, as the panel sets them: the direct voice,
    two and one octaves down, one and two octaves up. */
struct OctaveLevels
{
    float direct, sub2, sub, up, up2;
};
