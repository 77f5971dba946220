# The layer check run on a scratch tree of two layers (sync below commands): each case writes one
# file of sync/ with one include line and expects the check to pass or to name the fault.
# Run by ctest: cmake -DCHECK=<check_layers.cmake> -DSCRATCH=<empty folder> -P check_layers_test.cmake

cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT SCRATCH)
  message(FATAL_ERROR "check_layers_test.cmake needs CHECK and SCRATCH")
endif()

# name | the include line | the text the check's failure must hold ("" when it must pass)
set(cases
  "quoted include of the layer below|#include \"sync/below.h\"|"
  "angle-bracket include of the layer below|#include <sync/below.h>|"
  "system header|#include <string>|"
  "quoted include of the higher layer|#include \"commands/dispatcher.h\"|sync includes commands/dispatcher.h, of the higher layer commands"
  "angle-bracket include of the higher layer|#include <commands/dispatcher.h>|sync includes commands/dispatcher.h, of the higher layer commands"
  "quoted path with ..|#include \"../commands/dispatcher.h\"|sync includes ../commands/dispatcher.h, a path with .."
  "angle-bracket path with ..|#  include <../sync/below.h>|sync includes ../sync/below.h, a path with .."
  "path relative to the file with ./|#include \"./commands/dispatcher.h\"|sync includes ./commands/dispatcher.h, a path with ./"
  "relative step inside a path|#include <sync/./below.h>|sync includes sync/./below.h, a path with ./"
  "absolute path|#include \"@SCRATCH@/commands/dispatcher.h\"|sync includes @SCRATCH@/commands/dispatcher.h, an absolute path"
  "header beside the file, named plainly|#include \"below.h\"|"
)

set(failures "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(LENGTH parts count)
  list(GET parts 0 name)
  list(GET parts 1 include_line)
  set(expected "")
  if(count GREATER 2)
    list(GET parts 2 expected)
  endif()
  # An absolute path that really reaches the scratch tree's header: it compiles, so it must be refused.
  string(REPLACE "@SCRATCH@" "${SCRATCH}" include_line "${include_line}")
  string(REPLACE "@SCRATCH@" "${SCRATCH}" expected "${expected}")

  file(REMOVE_RECURSE ${SCRATCH})
  file(WRITE ${SCRATCH}/sync/below.h "#pragma once\n")
  file(WRITE ${SCRATCH}/commands/dispatcher.h "#pragma once\n")
  file(WRITE ${SCRATCH}/sync/user.cpp "${include_line}\nint x;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SCRATCH} -DLAYERS=sync,commands -P ${CHECK}
                  RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      list(APPEND failures "${name}: refused, expected to pass:\n${err}")
    endif()
  elseif(code EQUAL 0)
    list(APPEND failures "${name}: passed, expected: ${expected}")
  else()
    string(FIND "${err}" "src/sync/user.cpp:1: ${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: refused without \"${expected}\":\n${err}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
