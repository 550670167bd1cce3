# The layers, checked over the sources: a file includes only headers of its
# own layer and the layers below it, and a subsystem never includes another
# subsystem (it calls another subsystem's procedures by name).
#
#   cmake -DSOURCE_DIR=<a src folder> -P check_layers.cmake
#
# Layers, lowest first: data, shell, machinery, then home and the subsystems
# side by side; main.cc, at the top, may include anything. exchange (the
# command line's import and export) stands on data alone. Within data, the
# screen engine knows nothing of the record files, SQLite and libpq are seen
# only by the record engine and curses only by the terminal backend.
cmake_minimum_required(VERSION 3.20)
set(subsystems home contacts schedule selection letters personal utilities)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" top "${file}")
  if(top STREQUAL file)
    continue()  # main.cc
  endif()
  if(top STREQUAL "data")
    set(allowed data)
  elseif(top STREQUAL "shell")
    set(allowed data shell)
  elseif(top STREQUAL "exchange")
    set(allowed data exchange)
  elseif(top STREQUAL "machinery")
    set(allowed data shell machinery)
  elseif(top IN_LIST subsystems)
    set(allowed data shell machinery ${top})
  else()
    list(APPEND faults "${file}: the folder ${top} is no layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
    if(line MATCHES "<")
      if(header MATCHES "^(sqlite3|libpq)" AND NOT file MATCHES "^data/record/")
        list(APPEND faults "${file}: ${header} outside data/record")
      elseif(header MATCHES "curses" AND NOT file MATCHES "^data/screen/terminal/")
        list(APPEND faults "${file}: ${header} outside data/screen/terminal")
      endif()
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" header_top "${header}")
    if(header_top STREQUAL header)
      continue()  # a header beside the file
    endif()
    if(NOT header_top IN_LIST allowed)
      list(APPEND faults "${file}: includes ${header}")
    elseif(file MATCHES "^data/screen/" AND header MATCHES "^data/(record/|files\\.h)")
      list(APPEND faults "${file}: the screen engine includes ${header}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files keep to their layers")
