// The parameters of a sweep and its points: a grid (every combination of each
// parameter's values) and a random sample (N points drawn from a seed), the
// grid's points each taken with every sample.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::sweep {

// Bad input to the sweep: the message says what and where.
class SweepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GridAxis {
    std::string name;
    std::vector<std::string> values;   // as each run is given them
};

struct RandomRange {
    std::string name;
    double low = 0, high = 0;
    bool whole = false;   // both ends whole numbers: whole samples, ends included
    int decimals = 0;     // of a real sample
};

struct Space {
    std::vector<GridAxis> grid;
    std::vector<RandomRange> random;
    size_t samples = 0;   // random points, with `random`
    uint64_t seed = 1;
};

// The most points one sweep runs.
constexpr size_t kMostPoints = 100000;

// "NAME=LO:HI:STEP" (HI included when the steps reach it) or "NAME=V1,V2,...".
GridAxis parseGrid(const std::string& text);
// "NAME=LO:HI".
RandomRange parseRandom(const std::string& text);

// The parameters' names: the grid's, then the random ones, each once.
std::vector<std::string> names(const Space& space);
// Each point's values in the order of names(): the grid's last axis varies
// fastest; the samples are the same for every grid point.
std::vector<std::vector<std::string>> points(const Space& space);

}  // namespace sim::sweep
