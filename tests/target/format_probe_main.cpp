// The formatter probe images: start-up code and clock set-up around a
// formatter (fmtlib's nsprintf, or the C library's snprintf) that the virtual
// board's tests and benchmark call by name, and a scratch area in RAM for the
// buffers and strings they pass. main idles.
#include <cstdint>

extern "C" {
alignas(8) uint8_t probe_scratch[512];
}

int main(void)
{
    for (;;) {
    }
}
