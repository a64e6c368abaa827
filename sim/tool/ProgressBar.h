// A progress bar on standard error, "LABEL [#####.....] TEXT", on one line
// that is drawn again only when it changes and that clear() empties, so that
// other messages can go out between.
#pragma once

#include <string>

namespace sim::tool {

class ProgressBar {
public:
    explicit ProgressBar(bool shown) : shown_(shown) {}

    void show(double fraction, const std::string& text, const std::string& label = "");
    void clear();

private:
    static constexpr int kWidth = 40;
    bool shown_;
    std::string drawn_;
};

}  // namespace sim::tool
