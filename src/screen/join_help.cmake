# Joins the help sources (SOURCES, separated by |) into one help file (OUTPUT).
# Comment lines before a source's first section are left out: in the joined
# file they would land inside the section of the source before it.
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(WRITE ${OUTPUT}.tmp "")
foreach(source ${SOURCES})
  file(READ ${source} text)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
  file(APPEND ${OUTPUT}.tmp "${text}\n")
endforeach()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
