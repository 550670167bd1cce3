# Joins the help sources (SOURCES, separated by |) into one help file (OUTPUT).
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(WRITE ${OUTPUT}.tmp "")
foreach(source ${SOURCES})
  file(READ ${source} text)
  file(APPEND ${OUTPUT}.tmp "${text}\n")
endforeach()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
