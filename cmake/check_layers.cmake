# The layers, checked over the sources: a file includes only headers of its
# own layer and the layers below it, a subsystem never includes another
# subsystem (it calls another subsystem's procedures by name), and each
# library's own headers and the system headers it wraps stay inside it.
#
#   cmake -DSOURCE_DIR=<a src folder> [-DSTAMP=<file>] -P check_layers.cmake
#
# Every build runs it before it compiles (src/CMakeLists.txt), and the
# Layers tests run it over small trees that each break one rule. STAMP is
# touched when the sources keep to their layers.
#
# Layers, lowest first (each may include the ones named after it):
#   text       the ground: text only
#   record     text                   (outside record only record/record.h)
#   screen     text                   (never the record files)
#   files      text record
#   output     text record screen files
#   exchange   text record files
#   find       text record files exchange
#   sync       text record files exchange (libcurl and libxml2 only here)
#   shell      text record screen files output
#   machinery  ... shell
#   common     ... shell machinery    (what the subsystems share about contacts)
#   home and the subsystems: ... common, find and their own folder
# main.cc, at the top, may include anything. SQLite is seen only by
# record/sqlite, libpq only by record/postgres, curses only by
# screen/terminal, ICU only by text.
cmake_minimum_required(VERSION 3.20)
set(subsystems home contacts schedule selection letters personal utilities)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(below_text text)
set(below_record text record)
set(below_screen text screen)
set(below_files text record files)
set(below_output text record screen files output)
set(below_exchange text record files exchange)
set(below_find text record files exchange find)
set(below_sync text record files exchange sync)
set(below_shell text record screen files output shell)
set(below_machinery ${below_shell} machinery)
set(below_common ${below_machinery} common)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" top "${file}")
  if(top STREQUAL file)
    continue()  # main.cc
  endif()
  if(DEFINED below_${top})
    set(allowed ${below_${top}})
  elseif(top IN_LIST subsystems)
    set(allowed ${below_common} find ${top})
  else()
    list(APPEND faults "${file}: the folder ${top} is no layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
    if(line MATCHES "<")
      if(header MATCHES "^sqlite3" AND NOT file MATCHES "^record/sqlite/")
        list(APPEND faults "${file}: ${header} outside record/sqlite")
      elseif(header MATCHES "^(libpq|pg_config|postgres)" AND NOT file MATCHES "^record/postgres/")
        list(APPEND faults "${file}: ${header} outside record/postgres")
      elseif(header MATCHES "^unicode/" AND NOT file MATCHES "^text/")
        list(APPEND faults "${file}: ${header} outside text")
      elseif(header MATCHES "curses|term\\.h$" AND NOT file MATCHES "^screen/terminal/")
        list(APPEND faults "${file}: ${header} outside screen/terminal")
      elseif(header MATCHES "^(curl|libxml)/" AND NOT file MATCHES "^sync/")
        list(APPEND faults "${file}: ${header} outside sync")
      endif()
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" header_top "${header}")
    if(header_top STREQUAL header)
      continue()  # a header beside the file
    endif()
    if(NOT header_top IN_LIST allowed)
      list(APPEND faults "${file}: includes ${header}")
    elseif(header_top STREQUAL "record" AND NOT top STREQUAL "record" AND NOT header STREQUAL "record/record.h")
      list(APPEND faults "${file}: includes ${header} (outside the engine only record/record.h)")
    elseif(header MATCHES "^record/sqlite/" AND NOT file MATCHES "^record/(sqlite/|backend\\.cc$)")
      list(APPEND faults "${file}: includes ${header}, the directory store's own")
    elseif(header MATCHES "^record/postgres/" AND NOT file MATCHES "^record/(postgres/|backend\\.cc$)")
      list(APPEND faults "${file}: includes ${header}, the database store's own")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files keep to their layers")
if(STAMP)
  file(TOUCH ${STAMP})
endif()
