# Cross build of the firmware: the image rotorfw, the core_access module built
# beside it, the probe image with which the virtual board tests the reset
# path and core_access, and the formatter probes.

set(ROTORFW_CPU_FLAGS -mcpu=cortex-m0 -mthumb)
set(ROTORFW_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/startup/rotorfw.ld)

add_compile_options(
  ${ROTORFW_CPU_FLAGS}
  -Os -g3   # with macros, so that a debugger can evaluate TMR16B1->TC
  # Code in a section a function, for the link to drop what nothing calls; data
  # in one section a file, so that the compiler reaches a file's variables
  # from one anchor address instead of a literal each (about 250 bytes).
  -ffunction-sections
  -Wall -Wextra
  -funsigned-char
  # A fill or copy loop stays a loop: the C library's memset and memcpy,
  # which the compiler would call for it, cost more flash than all our loops.
  -fno-tree-loop-distribute-patterns
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-use-cxa-atexit>
)

# rotorfw_add_image(<name> <source>...)
# Links a bare-metal image <name>.elf with our start-up code's linker script,
# and writes <name>.bin, <name>.hex and <name>.map beside it. The sources
# must include startup/startup_mirel.cpp and cmsis/system_Mirel.cpp. The C
# library (newlib-nano) and libgcc, which carries the software arithmetic,
# come from the compiler driver's default libraries.
function(rotorfw_add_image name)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    SUFFIX .elf
    LINK_DEPENDS ${ROTORFW_LINKER_SCRIPT})
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/cmsis
    ${PROJECT_SOURCE_DIR}/inc)
  target_link_options(${name} PRIVATE
    ${ROTORFW_CPU_FLAGS}
    -nostartfiles
    --specs=nano.specs
    -Wl,--gc-sections
    -T ${ROTORFW_LINKER_SCRIPT}
    -Wl,-Map=${out}.map)

  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${out}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${name}> ${out}.hex
    COMMAND ${CMAKE_COMMAND} -DSIZE=${CMAKE_SIZE} -DELF=$<TARGET_FILE:${name}>
            -DNAME=${name} -P ${PROJECT_SOURCE_DIR}/cmake/print_size.cmake
    BYPRODUCTS ${out}.bin ${out}.hex ${out}.map
    VERBATIM)
endfunction()

set(ROTORFW_SOURCES
  startup/startup_mirel.cpp
  startup/divide.cpp
  cmsis/system_Mirel.cpp
  src/main.cpp
  src/handlers.cpp
  src/hall_entry.cpp
  src/comms.cpp
  driver/uart.cpp
  src/gui.cpp
  driver/gpio.cpp
  driver/i2c.cpp
  board/src/oled.cpp
  board/src/font5x7.cpp
  board/src/lm75a.cpp
  src/BLDC.cpp
  src/PID.cpp
  driver/timer16.cpp
  driver/timer32.cpp
  driver/timer_pwm.cpp
  board/src/joystick.cpp
)
rotorfw_add_image(rotorfw ${ROTORFW_SOURCES})

# Functions the tests call by name stay in the image even where nothing in the
# firmware calls them.
set(ROTORFW_TEST_ENTRY_POINTS
  UARTInit UARTSend vCOMMS_send vCOMMS_sendBanner
  I2CInit I2CEngine
  oled_init oled_clearScreen oled_putPixel oled_line oled_putChar oled_putString
  lm75a_readTemp
  vGUI_StartupMessage vGUI_printImage vGUI_GraphPoint vGUI_TemperatureLine vGUI_ClearStartupScreen
  vBLDC_Init vBLDC_RampUp vBLDC_RPMTimeout vBLDC_Stop vBLDC_ReadHall vBLDC_CalcRPM vPID_RPM
  GPIOInit GPIOSetDir GPIOSetValue GPIOSetInterrupt GPIOIntEnable
  init_timer16PWM init_timer32PWM enable_timer16 disable_timer16 enable_timer32 disable_timer32
  joystick_init
  MemCopyBYTE MemCopyDWORD
)
foreach(fn IN LISTS ROTORFW_TEST_ENTRY_POINTS)
  target_link_options(rotorfw PRIVATE -Wl,--require-defined=${fn})
endforeach()

# The same firmware with one more field at the head of the motor record, from a
# patched copy of its header: the tools must still read the record right.
set(INSERTED_FIELD_INC ${CMAKE_CURRENT_BINARY_DIR}/inserted_field)
file(READ ${PROJECT_SOURCE_DIR}/inc/BLDC.h ROTORFW_BLDC_H)
string(REPLACE "struct _MOTORstr {" "struct _MOTORstr {\n    int32_t Inserted;" INSERTED_BLDC_H "${ROTORFW_BLDC_H}")
if(INSERTED_BLDC_H STREQUAL ROTORFW_BLDC_H)
  message(FATAL_ERROR "inc/BLDC.h: no 'struct _MOTORstr {' to insert a field into")
endif()
# The whole folder, since its headers include each other from their own folder first.
file(GLOB ROTORFW_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/inc/*.h)
foreach(header IN LISTS ROTORFW_HEADERS)
  get_filename_component(name ${header} NAME)
  if(NOT name STREQUAL "BLDC.h")
    configure_file(${header} ${INSERTED_FIELD_INC}/${name} COPYONLY)
  endif()
endforeach()
file(CONFIGURE OUTPUT ${INSERTED_FIELD_INC}/BLDC.h CONTENT "${INSERTED_BLDC_H}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/inc/BLDC.h)
rotorfw_add_image(rotorfw_inserted_field ${ROTORFW_SOURCES})
target_include_directories(rotorfw_inserted_field BEFORE PRIVATE ${INSERTED_FIELD_INC})

add_library(core_access OBJECT cmsis/core_access.cpp)
target_include_directories(core_access PRIVATE ${PROJECT_SOURCE_DIR}/cmsis)

set(PROBE_ENTRY_POINTS
  __get_PSP __set_PSP __get_MSP __set_MSP
  __get_PRIMASK __set_PRIMASK __get_CONTROL __set_CONTROL
  __REV __REV16 __REVSH
  probe_SysTick_Config probe_NVIC_SetPriority probe_NVIC_EnableIRQ probe_NVIC_DisableIRQ
  probe_read probe_write probe_spins
)
rotorfw_add_image(probe
  startup/startup_mirel.cpp
  cmsis/system_Mirel.cpp
  tests/target/probe_main.cpp
)
target_link_libraries(probe PRIVATE core_access)
# Nothing in the probe calls these; the tests call them by name.
foreach(fn IN LISTS PROBE_ENTRY_POINTS)
  target_link_options(probe PRIVATE -Wl,--require-defined=${fn})
endforeach()

# Two threads on the process stack, switched by PendSV: the exception model
# run the same on the board and against the reference core.
rotorfw_add_image(rtos
  startup/startup_mirel.cpp
  cmsis/system_Mirel.cpp
  tests/target/rtos_main.cpp
)

if(EXISTS ${PROJECT_SOURCE_DIR}/fmtlib/CMakeLists.txt)
  add_subdirectory(fmtlib)

  # The formatter probes: the same idle image with fmtlib's nsprintf or with
  # newlib's snprintf (with its %f support), which the tests and the
  # benchmark call by name, and the scratch area they write to.
  set(FORMAT_PROBE_SOURCES
    startup/startup_mirel.cpp
    cmsis/system_Mirel.cpp
    tests/target/format_probe_main.cpp)
  rotorfw_add_image(fmtlib_probe ${FORMAT_PROBE_SOURCES})
  target_link_libraries(fmtlib_probe PRIVATE fmtlib)
  target_link_options(fmtlib_probe PRIVATE
    -Wl,--require-defined=nsprintf -Wl,--require-defined=probe_scratch)

  rotorfw_add_image(newlib_probe ${FORMAT_PROBE_SOURCES})
  target_link_options(newlib_probe PRIVATE
    --specs=nosys.specs -u _printf_float
    -Wl,--require-defined=snprintf -Wl,--require-defined=probe_scratch)
endif()
