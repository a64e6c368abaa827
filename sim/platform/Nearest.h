// "Did you mean": of the names a person could have meant, the one nearest what
// they typed, when it is near enough to be a slip of the keys.
#pragma once

#include <algorithm>
#include <cctype>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Insertions, deletions and changes of a character; a change of case costs nothing.
inline size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t(0));
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
            size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// The nearest candidate within a third of its length, if any.
inline std::optional<std::string> nearest(const std::string& typed, const std::vector<std::string>& candidates)
{
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        size_t d = editDistance(typed, c);
        if (3 * d <= c.size() && (!best || d < bestDistance)) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// ": did you mean 'NAME'?", or nothing.
inline std::string didYouMean(const std::string& typed, const std::vector<std::string>& candidates)
{
    std::optional<std::string> n = nearest(typed, candidates);
    return n ? ": did you mean '" + *n + "'?" : "";
}

}  // namespace sim
