// rotorsim campaign: seeded random scenarios run from the boot checkpoint and
// judged against the board's invariants.
#pragma once

namespace sim::campaign {

// argv[0] is "campaign"; returns the exit status.
int main(int argc, char** argv);

}  // namespace sim::campaign
