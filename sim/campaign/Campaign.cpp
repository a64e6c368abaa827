#include "campaign/Campaign.h"

#include <cstdio>

namespace sim::campaign {

int main(int, char**)
{
    std::fprintf(stderr, "rotorsim campaign: not built yet\n");
    return 2;
}

}  // namespace sim::campaign
