// A progress bar on standard error while standard output is a terminal. The
// serial text goes out a whole line at a time and the bar is drawn only at the
// start of a line, so that it never cuts the text.
#pragma once

#include "ProgressBar.h"

#include <string>

namespace sim::tool {

class Console {
public:
    explicit Console(bool bar) : bar_(bar) {}
    void progress(double fraction);
    void clear() { bar_.clear(); }
    void serial(const std::string& text);
    void flush();

private:
    ProgressBar bar_;
    std::string pending_;
};

}  // namespace sim::tool
