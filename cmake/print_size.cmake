# Prints an image's flash and RAM use.
# Usage: cmake -DSIZE=<size tool> -DELF=<image> -DNAME=<name> -P print_size.cmake
set(FLASH_BYTES 32768)
set(RAM_BYTES 8192)

execute_process(COMMAND ${SIZE} -B ${ELF}
                OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ELF}: cannot read the section sizes")
endif()

# Berkeley format: a header line, then "text data bss dec hex filename".
string(REGEX MATCH "\n[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)" row "${out}")
if(NOT row)
  message(FATAL_ERROR "${ELF}: unexpected output of ${SIZE}")
endif()
math(EXPR flash "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
math(EXPR ram "${CMAKE_MATCH_2} + ${CMAKE_MATCH_3}")

# Percent with one decimal, rounded.
function(percent used total out_var)
  math(EXPR tenths "(${used} * 1000 + ${total} / 2) / ${total}")
  math(EXPR whole "${tenths} / 10")
  math(EXPR frac "${tenths} % 10")
  set(${out_var} "${whole}.${frac}" PARENT_SCOPE)
endfunction()

percent(${flash} ${FLASH_BYTES} flash_pct)
percent(${ram} ${RAM_BYTES} ram_pct)
message(NOTICE "${NAME}: flash ${flash} of ${FLASH_BYTES} bytes (${flash_pct} %), "
               "RAM ${ram} of ${RAM_BYTES} bytes (${ram_pct} %)")
