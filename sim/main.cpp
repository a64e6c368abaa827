// rotorsim: runs a firmware image on the virtual board.
//
// For now it boots the image from reset to `main` and says what it saw: the
// core clock, the time it took, and any fault or report on the way.

#include "Board.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr double kBootTimeout = 1.0;

void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: rotorsim [IMAGE.elf]\n"
                 "\n"
                 "Boots a firmware image on the virtual board from reset to main and reports\n"
                 "the core clock, the time to reach main and any fault.\n"
                 "IMAGE.elf defaults to the image of this build:\n  %s\n"
                 "\n"
                 "Exit status: 0 when main was reached with no fault, 1 when the firmware\n"
                 "faulted or did not reach main, 2 for a bad command line or image.\n",
                 ROTORFW_ELF);
}

int boot(const std::string& path)
{
    sim::Board board(path);
    board.diagnostics().echo = stderr;
    sim::Stop stop = board.runUntil("main", kBootTimeout);
    uint32_t systemCoreClock = board.image().find("SystemCoreClock") ? board.get<uint32_t>("SystemCoreClock") : 0;
    std::printf("image:           %s (flash %u bytes, RAM %u bytes)\n", path.c_str(), board.image().flashUsed(),
                board.image().ramUsed());
    std::printf("core clock:      %.3f MHz (SystemCoreClock = %u)\n", board.coreHz() / 1e6, systemCoreClock);
    if (stop.reason != sim::Stop::Symbol) {
        std::printf("main not reached: %s%s%s after %.6f s\n", sim::toString(stop.reason),
                    stop.text.empty() ? "" : ": ", stop.text.c_str(), board.seconds());
        return 1;
    }
    size_t faults = board.diagnostics().count(sim::ReportKind::Fault);
    std::printf("reached main:    %.6f s after reset (%llu instructions)\n", board.seconds(),
                static_cast<unsigned long long>(board.instructions()));
    std::printf("faults:          %s\n", faults ? std::to_string(faults).c_str() : "none");
    std::printf("reports:         %zu\n", board.diagnostics().reports().size());
    return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = ROTORFW_ELF;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        }
        if (argv[i][0] == '-' || i != argc - 1) {
            std::fprintf(stderr, "rotorsim: unknown argument '%s' (see rotorsim --help)\n", argv[i]);
            return 2;
        }
        path = argv[i];
    }
    try {
        return boot(path);
    } catch (const sim::LoadError& e) {
        std::fprintf(stderr, "rotorsim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rotorsim: %s\n", e.what());
        return 1;
    }
}
