#include "Ending.h"

#include "Interrupt.h"
#include "JUnit.h"
#include "Run.h"
#include "SafeText.h"
#include "TextFiles.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace sim::tool {

namespace {

// "filesystem error: cannot create directories: Permission denied [a/b]" as "a/b: cannot create directories: Permission denied".
std::string filesystemText(const std::filesystem::filesystem_error& e)
{
    std::string what = e.what();
    const std::string prefix = "filesystem error: ";
    if (what.rfind(prefix, 0) == 0)
        what.erase(0, prefix.size());
    if (size_t paths = what.find(" ["); paths != std::string::npos)
        what.erase(paths);
    return e.path1().empty() ? what : e.path1().string() + ": " + what;
}

// Best effort: the line on standard error says it either way (the report may be what could not be written).
void reportError(const std::string& junit, const std::string& program, const std::string& text)
{
    std::string mode = program == "rotorsim" ? "run" : program.substr(program.find(' ') + 1);
    TestSuite suite{program, 0, {}, {{program, "the " + mode + " to its end", std::nullopt, TestCase::Error, text, ""}}, ""};
    try {
        writeTextFile(junit, junitXml({suite}));
    } catch (const std::exception&) {
    }
}

}  // namespace

void sayLine(const std::string& program, const std::string& text)
{
    std::fprintf(stderr, "%s%s: %s\n", isatty(STDERR_FILENO) ? "\r\033[K" : "", program.c_str(), printable(text).c_str());
}

int failure(const std::string& program, const std::exception& e, bool badInput, const std::string& junit)
{
    auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
    std::string text = fs ? filesystemText(*fs) : e.what();
    sayLine(program, text);
    if (!junit.empty())
        reportError(junit, program, text);
    return fs || badInput || dynamic_cast<const OutputError*>(&e) ? 2 : 1;
}

int interruption(const std::string& program, const std::string& what)
{
    sayLine(program, std::string("interrupted by ") + interruptName() + " " + what);
    return kInterruptedExit;
}

}  // namespace sim::tool
