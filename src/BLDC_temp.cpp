// The motor record until the motor control module defines it.
#include "BLDC.h"

volatile _MOTORstr Motor;
