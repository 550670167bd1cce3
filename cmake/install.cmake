# What `make install` (cmake --install) puts where, under CMAKE_INSTALL_PREFIX
# (and DESTDIR): the program, its manual page, the bash and zsh completions
# and the documentation. The help texts are inside the program.
# cmake/uninstall.cmake removes the same files: a new one goes in both.
include(GNUInstallDirs)

# Debian's zsh reads vendor-completions; elsewhere site-functions is the place.
set(BRINMORE_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions
    CACHE STRING "Where the zsh completion goes, under the prefix")

install(TARGETS brinmore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/brinmore.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/brinmore.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME brinmore)
install(FILES completions/_brinmore DESTINATION ${BRINMORE_ZSH_COMPLETION_DIR})
file(GLOB brinmore_docs ${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${brinmore_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
