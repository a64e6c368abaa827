// Application main of rotorfw; for now it only proves that reset reaches it.
#include "application.h"

extern "C" {

volatile uint8_t show_graph;
volatile uint8_t show_temperature;
volatile uint8_t clear_screen = 1;

}

int main(void)
{
    for (;;) {
    }
}
