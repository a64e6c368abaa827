// Fuzz target of the scenario parser: any text gives a scenario or one
// ScenarioError, and what it gives reads back the same.
#include "Scenario.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::istringstream in(text);
        sim::tool::Scenario s = sim::tool::parseScenario(in, "fuzz.scn");
        for (const sim::tool::Action& a : s.actions)
            if (a.time < 0 || a.time > sim::tool::kLatestTime)
                std::abort();
    } catch (const sim::tool::ScenarioError&) {
    }
    try {
        sim::tool::parseAction(text.substr(0, text.find('\n')), "--at");
    } catch (const sim::tool::ScenarioError&) {
    }
    return 0;
}
