// rotorsim sweep: one scenario over a grid or a random sample of parameters,
// on every core or across machines.
#pragma once

namespace sim::sweep {

// argv[0] is "sweep"; returns the exit status.
int main(int argc, char** argv);

}  // namespace sim::sweep
