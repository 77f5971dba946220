# Fails when a source file includes a header of a layer above its own: the layers stay one-way.
# Run by the build (cmake -DSOURCE_DIR=<src> -DLAYERS=<list> -P check_layers.cmake) before any
# layer is compiled, so an upward include stops the build with the file and line that holds it.
#
# LAYERS names the folders of src/ lowest first; a file may include headers of its own layer and
# of the layers before it. Files directly in src/ count as the layer of their own name (app.h,
# app.cpp) when it is listed, and src/main.cpp as the last layer. Includes without a folder (a
# header beside the file, the generated build_settings.h) are not layers and always allowed,
# except the headers directly in src/ named as a layer (app.h). Both include forms count: an
# angle-bracket include of a layer's header (<commands/dispatcher.h>) compiles as well as a quoted
# one. A path with ".." in it is refused outright, since it could reach any layer from anywhere, and
# so are a path relative to the including file ("./commands/dispatcher.h", "sync/./x.h") and an
# absolute one ("/home/.../src/commands/dispatcher.h"): each compiles, and neither names its layer.

if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_DIR and LAYERS")
endif()
string(REPLACE "," ";" LAYERS "${LAYERS}")
list(GET LAYERS -1 top_layer)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h.in)
set(faults "")
foreach(file IN LISTS files)
  if(file MATCHES "^([^/]+)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(file MATCHES "^main\\.cpp$")
    set(layer ${top_layer})
  else()
    string(REGEX REPLACE "\\.(h|cpp)$" "" layer "${file}")
  endif()
  list(FIND LAYERS ${layer} rank)
  if(rank EQUAL -1)
    list(APPEND faults "src/${file}: its folder is not a layer")
    continue()
  endif()

  file(STRINGS ${SOURCE_DIR}/${file} lines)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
    else()
      continue()
    endif()
    if(header MATCHES "\\.\\.")
      list(APPEND faults "src/${file}:${line_number}: ${layer} includes ${header}, a path with ..")
      continue()
    endif()
    if(header MATCHES "^\\./" OR header MATCHES "/\\./")
      list(APPEND faults "src/${file}:${line_number}: ${layer} includes ${header}, a path with ./")
      continue()
    endif()
    if(header MATCHES "^/" OR header MATCHES "^[A-Za-z]:[/\\\\]")
      list(APPEND faults "src/${file}:${line_number}: ${layer} includes ${header}, an absolute path")
      continue()
    endif()
    if(header MATCHES "^([^/]+)/")
      set(header_layer ${CMAKE_MATCH_1})
    else()
      string(REGEX REPLACE "\\.h$" "" header_layer "${header}")
    endif()
    list(FIND LAYERS ${header_layer} header_rank)
    if(header_rank GREATER rank)
      list(APPEND faults "src/${file}:${line_number}: ${layer} includes ${header}, of the higher layer ${header_layer}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  list(JOIN LAYERS ", " order)
  message(FATAL_ERROR "A layer includes only itself and the layers below it (${order}, lowest first):\n  ${text}")
endif()
