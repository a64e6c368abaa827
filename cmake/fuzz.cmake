# Fuzz targets need clang's libFuzzer and sanitizers, so each set of them is a
# project of its own, built with clang++ into the build tree; the test run
# includes a short run of each target.

include(ExternalProject)
find_program(FUZZ_CLANGXX NAMES clang++-14 clang++)

# Builds the project in SOURCE into BINARY as the target NAME; the arguments
# after them are more cache settings. Sets NAME_ENABLED in the caller.
function(add_fuzz_project name source binary)
  if(NOT FUZZ_CLANGXX)
    message(WARNING "clang++ not found: ${name} and its fuzz tests are not built")
    set(${name}_ENABLED FALSE PARENT_SCOPE)
    return()
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${source}
    BINARY_DIR ${binary}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${FUZZ_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER} ${ARGN}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(${name}_ENABLED TRUE PARENT_SCOPE)
endfunction()

# A 10-second run of the fuzzer EXE as the test NAME: new inputs go to CORPUS
# in the build tree; the committed SEEDS are only read. Among the longest
# tests, it starts first.
function(add_fuzz_test name exe corpus seeds)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${exe} -max_total_time=10 -timeout=5 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES COST 10)
endfunction()
