#include "sweep/Sweep.h"

#include <cstdio>

namespace sim::sweep {

int main(int, char**)
{
    std::fprintf(stderr, "rotorsim sweep: not built yet\n");
    return 2;
}

}  // namespace sim::sweep
