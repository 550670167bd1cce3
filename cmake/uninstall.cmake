# make uninstall: removes what cmake/install.cmake installed.
#   cmake -DPREFIX=/usr/local [-DDESTDIR=/tmp/stage] -P cmake/uninstall.cmake
# The zsh completion is looked for in both places it may have gone.
if(NOT DEFINED PREFIX OR PREFIX STREQUAL "")
  message(FATAL_ERROR "uninstall: PREFIX is not set")
endif()
set(root "${DESTDIR}${PREFIX}")
set(files
    bin/brinmore
    share/man/man1/brinmore.1
    share/bash-completion/completions/brinmore
    share/zsh/site-functions/_brinmore
    share/zsh/vendor-completions/_brinmore)
foreach(f ${files})
  if(EXISTS "${root}/${f}" OR IS_SYMLINK "${root}/${f}")
    message(STATUS "Removing ${root}/${f}")
    file(REMOVE "${root}/${f}")
  endif()
endforeach()
if(IS_DIRECTORY "${root}/share/doc/brinmore")
  message(STATUS "Removing ${root}/share/doc/brinmore")
  file(REMOVE_RECURSE "${root}/share/doc/brinmore")
endif()
