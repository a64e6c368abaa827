// PI speed controller: integer proportional-integral law with conditional
// integration as anti-windup.
#include "BLDC.h"
#include "commutation.h"

namespace {

// Signed 32-bit product that wraps instead of overflowing.
int32_t times(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Signed quotient truncated toward zero, by an unsigned division of the magnitude.
__attribute__((noinline)) int32_t quotient(int32_t n, uint32_t d)
{
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const uint32_t q = magnitude / d;
    return n < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

}  // namespace

extern "C" void vPID_RPM(volatile _MOTORstr *ptr)
{
    ptr->err[0] = static_cast<int32_t>(vBLDC_Target(ptr->sp) - ptr->RPM);
    const int32_t p = quotient(times(ptr->err[0], ptr->Kp), 10);
    const int32_t i = quotient(times(ptr->err[1], ptr->Ki), 1000);
    // Exact for any two 32-bit terms.
    const int64_t temp = static_cast<int64_t>(p) + i;
    ptr->mv = temp < 0 ? 0 : static_cast<uint32_t>(temp);
    // The integrator holds at the ceiling and at 0, and while the bridge is
    // off (a zero set-point, a Hall pattern of 0 or 7): the error then says
    // nothing of the output.
    if (ptr->mv < ptr->max_mv && ptr->mv != 0 && commutation::driving()) {
        ptr->err[1] = ptr->err[1] + ptr->err[0];
    }
}

extern "C" void vPID_Continue(volatile _MOTORstr *ptr, uint32_t mv)
{
    ptr->err[1] = ptr->Ki > 0 ? static_cast<int32_t>(mv * 1000 / static_cast<uint32_t>(ptr->Ki)) : 0;
}
