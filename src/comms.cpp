// Telemetry: one report line per call, formed and sent piece by piece with no
// whole line in memory, and the start-up banner with the report's column header.
#include "comms.h"

#include "uart.h"

namespace {

constexpr char kColumnHeader[] = "\n\rRPM\tMV\tActive\tDirection\n\r";
static_assert(sizeof kColumnHeader - 1 == 27);

// A banner line is "\n\r", a frame's left edge, 44 characters and its right
// edge: 50 bytes. The lines are sent piece by piece rather than stored whole.
constexpr uint32_t BANNER_INSIDE = 44;

// Sends a text without its terminating NUL.
template <uint32_t N>
void sendText(const char (&text)[N])
{
    UARTSend(reinterpret_cast<const uint8_t *>(text), N - 1);
}

void sendRun(char c, uint32_t count)
{
    for (; count != 0; count--) {
        UARTSend(reinterpret_cast<const uint8_t *>(&c), 1);
    }
}

// "/**...**/": the top and the bottom of the frame.
void sendBannerBorder(void)
{
    sendText("\n\r/");
    sendRun('*', BANNER_INSIDE + 2);
    sendText("/");
}

// "/* text    */": the text after a space, padded with spaces.
void sendBannerLine(const char *text, uint32_t length)
{
    sendText("\n\r/*");
    UARTSend(reinterpret_cast<const uint8_t *>(text), length);
    sendRun(' ', BANNER_INSIDE - length);
    sendText("*/");
}

template <uint32_t N>
void sendBannerLine(const char (&text)[N])
{
    static_assert(N - 1 <= BANNER_INSIDE);
    sendBannerLine(text, N - 1);
}

void sendDecimal(uint32_t val)
{
    uint8_t buf[10];
    uint8_t size = 0;
    vDec2Ascii(val, buf, &size);
    UARTSend(buf, size);
}

}  // namespace

extern "C" {

// Counts the digits first, then writes them from the last one back: no work
// buffer, and nothing in `buffer` beyond the digits.
void vDec2Ascii(uint32_t val, uint8_t *buffer, uint8_t *size)
{
    uint8_t count = 0;
    uint32_t rest = val;
    do {
        count++;
        rest = rest / 10;
    } while (rest != 0);
    *size = count;
    do {
        buffer[--count] = static_cast<uint8_t>('0' + val % 10);
        val = val / 10;
    } while (count != 0);
}

// Each field is read once, when its piece is formed: a line is not a snapshot
// of the record, which the port-2 interrupt may change meanwhile.
void vCOMMS_send(volatile _MOTORstr *ptr)
{
    sendDecimal(ptr->RPM);
    sendText("\t");
    sendDecimal(ptr->mv);
    sendText("\t");
    if (ptr->Enable != 0) {
        sendText("Enabled");
    } else {
        sendText("Disabled");
    }
    sendText("\t");
    if (ptr->Direction == CCW) {
        sendText("CCW");
    } else {
        sendText("CW");
    }
    sendText("\n\r");
}

void vCOMMS_sendBanner(void)
{
    sendBannerBorder();
    sendBannerLine("");
    sendBannerLine(" BLDC Motor Control Demo Application on");
    sendBannerLine(" Quillmarsh Motor Control Board");
    sendBannerLine(" Date: 2011-02-14, rev A");
    sendBannerLine("");
    sendBannerBorder();
    sendText(kColumnHeader);
}
}
