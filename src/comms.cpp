// Telemetry: one report line per call, formed and sent piece by piece with no
// whole line in memory, and the start-up banner with the report's column header.
#include "comms.h"

#include "uart.h"

namespace {

constexpr char kBannerBorder[] = "\n\r/**********************************************/";
constexpr char kBannerBlank[] = "\n\r/*                                            */";
constexpr char kBannerTitle[] = "\n\r/* BLDC Motor Control Demo Application on     */";
constexpr char kBannerBoard[] = "\n\r/* Quillmarsh Motor Control Board             */";
constexpr char kBannerDate[] = "\n\r/* Date: 2011-02-14, rev A                    */";
constexpr char kColumnHeader[] = "\n\rRPM\tMV\tActive\tDirection\n\r";

constexpr uint32_t BANNER_LINE_LENGTH = 50;
static_assert(sizeof kBannerBorder - 1 == BANNER_LINE_LENGTH);
static_assert(sizeof kBannerBlank - 1 == BANNER_LINE_LENGTH);
static_assert(sizeof kBannerTitle - 1 == BANNER_LINE_LENGTH);
static_assert(sizeof kBannerBoard - 1 == BANNER_LINE_LENGTH);
static_assert(sizeof kBannerDate - 1 == BANNER_LINE_LENGTH);
static_assert(sizeof kColumnHeader - 1 == 27);

// Sends a text without its terminating NUL.
template <uint32_t N>
void sendText(const char (&text)[N])
{
    UARTSend(reinterpret_cast<const uint8_t *>(text), N - 1);
}

void sendDecimal(uint32_t val)
{
    uint8_t buf[10] = {};
    uint8_t size = 0;
    vDec2Ascii(val, buf, &size);
    UARTSend(buf, size);
}

}  // namespace

extern "C" {

void vDec2Ascii(uint32_t val, uint8_t *buffer, uint8_t *size)
{
    static uint8_t temp_buf[10];
    static uint8_t i;

    for (i = 0; i < 10; i++) {
        temp_buf[i] = 0;
    }
    if (val == 0) {
        buffer[0] = '0';
        *size = 1;
        return;
    }
    for (i = 0; val != 0; i++) {
        temp_buf[i] = static_cast<uint8_t>('0' + val % 10);
        val = val / 10;
    }
    *size = i;
    while (i != 0) {
        *buffer++ = temp_buf[i - 1];
        i--;
    }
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
    sendText(kBannerBorder);
    sendText(kBannerBlank);
    sendText(kBannerTitle);
    sendText(kBannerBoard);
    sendText(kBannerDate);
    sendText(kBannerBlank);
    sendText(kBannerBorder);
    sendText(kColumnHeader);
}
}
