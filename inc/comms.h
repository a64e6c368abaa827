// Telemetry: the once-a-second report line and the start-up banner on the UART.
#ifndef COMMS_H
#define COMMS_H

#include <cstdint>

#include "BLDC.h"

extern "C" {

// Writes the decimal digits of val, most significant first, without a
// terminator; *size gets their count (1 to 10). buffer needs room for 10.
void vDec2Ascii(uint32_t val, uint8_t *buffer, uint8_t *size);

// Sends one report line: speed, output, run state and direction, TAB-separated.
void vCOMMS_send(volatile _MOTORstr *ptr);

// Sends the start-up banner and the column header, 377 bytes.
void vCOMMS_sendBanner(void);
}

#endif
