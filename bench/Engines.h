#pragma once

#include "dsp/engines/OctaveEngines.h"

#include <cctype>
#include <string>
#include <vector>

/** Benchmarks run every engine of the "engine" choice; the default engine's figures keep
    plain names, another's carry its name: "every_stage" and "every_stage_live". */
namespace benchengines
{
inline std::string suffix (int engine)
{
    if (engine == 0)
        return {};

    std::string name = "_";
    for (const auto* c = octaveEngines[(size_t) engine].name; *c != 0; ++c)
        name += (char) std::tolower ((unsigned char) *c);
    return name;
}

inline std::vector<long> indices()
{
    std::vector<long> all;
    for (size_t e = 0; e < octaveEngines.size(); ++e)
        all.push_back ((long) e);
    return all;
}
} // namespace benchengines
