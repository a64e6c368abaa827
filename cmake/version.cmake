# Writes OUT, a header naming the tree as git describes it now, and only when
# that changed, so that rotorsim --version names the build without rebuilding
# anything else. Run at every build: cmake -DGIT=... -DSOURCE=... -DOUT=... -P version.cmake
set(describe "")
if(GIT)
  execute_process(COMMAND ${GIT} describe --always --dirty --tags WORKING_DIRECTORY ${SOURCE}
    OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(describe STREQUAL "")
  set(describe "unknown")
endif()
set(text "#define ROTORSIM_DESCRIBE \"${describe}\"\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
