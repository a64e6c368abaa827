# Host build: the firmware images (cross-built in a sub-build), the virtual
# board, fmtlib for the host, and the tests.

include(ExternalProject)

set(FIRMWARE_DIR ${PROJECT_BINARY_DIR}/firmware)
ExternalProject_Add(firmware
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FIRMWARE_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-none-eabi.cmake
    -DCMAKE_BUILD_TYPE=Release
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON
  BUILD_BYPRODUCTS ${FIRMWARE_DIR}/rotorfw.elf ${FIRMWARE_DIR}/probe.elf
                   ${FIRMWARE_DIR}/fmtlib_probe.elf ${FIRMWARE_DIR}/newlib_probe.elf
                   ${FIRMWARE_DIR}/rotorfw_inserted_field.elf ${FIRMWARE_DIR}/rtos.elf)

set(ROTORFW_ELF ${FIRMWARE_DIR}/rotorfw.elf)
set(PROBE_ELF ${FIRMWARE_DIR}/probe.elf)
set(RTOS_ELF ${FIRMWARE_DIR}/rtos.elf)
set(INSERTED_FIELD_ELF ${FIRMWARE_DIR}/rotorfw_inserted_field.elf)
set(FMTLIB_PROBE_ELF ${FIRMWARE_DIR}/fmtlib_probe.elf)
set(NEWLIB_PROBE_ELF ${FIRMWARE_DIR}/newlib_probe.elf)

# Release unless asked otherwise: every run, campaign, sweep and test runs the
# board flat out.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
# The linker's build ID names the build whose boot checkpoints a cache holds
# (sim/tool/BuildId.h).
add_link_options(-Wl,--build-id=sha1)
# GCC 12 reports overlapping copies and overflows inside libstdc++'s own
# string concatenation (at -O3, and at -O1 in the tests), copies that neither
# overlap nor overflow (false positives of -Wrestrict and -Wstringop-overflow).
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-stringop-overflow)
endif()

# CI builds from scratch: -DROTORFW_UNITY=ON (set by scripts/test under CI)
# compiles the sources of each library, test executable and fuzz build in
# batches of ROTORFW_UNITY_BATCH (0: each target's in one), parsing and
# instantiating the shared headers once a batch. Off by default: an edit to
# one source would recompile its whole batch.
option(ROTORFW_UNITY "build sources in batches (faster from scratch, slower to rebuild one)" OFF)
set(ROTORFW_UNITY_BATCH 16 CACHE STRING "sources in a batch under ROTORFW_UNITY (0: a target's all)")
set(CMAKE_UNITY_BUILD ${ROTORFW_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ROTORFW_UNITY_BATCH})

# -DROTORFW_TESTS=OFF builds the firmware and the virtual board alone, without GoogleTest.
option(ROTORFW_TESTS "build the tests" ON)
# The fuzz builds compile the board (tests/fuzz) and the formatter
# (tests/fmtlib/fuzz) again under the sanitizers, the board's the longest step
# of a build from scratch: defined before the other targets, they are the first
# that ninja starts, and none is left to run alone at the end.
if(ROTORFW_TESTS)
  include(cmake/fuzz.cmake)
  add_fuzz_project(rotorsim_fuzz_build ${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_BINARY_DIR}/tests/fuzz
                   -DROTORFW_ELF=${ROTORFW_ELF} -DCMAKE_UNITY_BUILD=${ROTORFW_UNITY}
                   -DCMAKE_UNITY_BUILD_BATCH_SIZE=${CMAKE_UNITY_BUILD_BATCH_SIZE})
  if(EXISTS ${PROJECT_SOURCE_DIR}/fmtlib/CMakeLists.txt)
    add_fuzz_project(fmtlib_fuzz_build ${PROJECT_SOURCE_DIR}/tests/fmtlib/fuzz ${PROJECT_BINARY_DIR}/tests/fmtlib/fuzz)
  endif()
endif()

add_subdirectory(sim)
if(EXISTS ${PROJECT_SOURCE_DIR}/fmtlib/CMakeLists.txt)
  add_subdirectory(fmtlib)
endif()

if(ROTORFW_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_subdirectory(tests)
endif()
