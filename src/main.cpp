// Application main of rotorfw; for now it only proves that reset reaches it.
#include "application.h"

// Display flags of the live display; a start sets both.
volatile uint8_t show_graph;
volatile uint8_t show_temperature;

int main(void)
{
    for (;;) {
    }
}
