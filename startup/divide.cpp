// Unsigned 32-bit division for the image, in place of the C library's: the
// core has no divide instruction, and the library's routine is unrolled for
// speed into 270 bytes. This one shifts the divisor up to the dividend and
// subtracts back down, one quotient bit a pass: about 10 cycles a bit. No
// division lies on a path that waits for it; the commutation has none.
// Division by zero gives the quotient 0xFFFFFFFF and the dividend as remainder
// (the firmware never divides by zero).
#include <cstdint>

namespace {

struct QuotientAndRemainder {
    uint32_t quotient, remainder;
};

QuotientAndRemainder divide(uint32_t n, uint32_t d)
{
    if (d == 0) {
        return {0xFFFFFFFFu, n};
    }
    uint32_t bit = 1;
    while (d < n && (d & 0x80000000u) == 0) {
        d <<= 1;
        bit <<= 1;
    }
    uint32_t q = 0;
    while (bit != 0) {
        if (n >= d) {
            n -= d;
            q |= bit;
        }
        d >>= 1;
        bit >>= 1;
    }
    return {q, n};
}

}  // namespace

extern "C" {

uint32_t __aeabi_uidiv(uint32_t n, uint32_t d)
{
    return divide(n, d).quotient;
}

// The run-time ABI returns the quotient in r0 and the remainder in r1: a
// 64-bit result's two halves.
uint64_t __aeabi_uidivmod(uint32_t n, uint32_t d)
{
    const QuotientAndRemainder r = divide(n, d);
    return static_cast<uint64_t>(r.remainder) << 32 | r.quotient;
}
}
