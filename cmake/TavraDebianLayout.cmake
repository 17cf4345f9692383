# Run by cpack on the staged tree of the Debian package, just before it is
# packed: what Debian's policy asks of a game beyond what `cmake --install`
# lays out into a prefix.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# A game's programs live in /usr/games, which is on every user's PATH, so the
# menu entry still finds it by name. An install into a prefix keeps it in
# bin/, where a per-user PATH looks.
file(MAKE_DIRECTORY "${usr}/games")
file(RENAME "${usr}/bin/tavra-client" "${usr}/games/tavra-client")
# Stripped of what debuggers need already; the compiler's notes go too, as
# Debian's own tools strip them.
find_program(strip_program strip REQUIRED)
execute_process(
    COMMAND "${strip_program}" --remove-section=.comment --remove-section=.note
        "${usr}/games/tavra-client"
    COMMAND_ERROR_IS_FATAL ANY)
file(GLOB left "${usr}/bin/*")
if(NOT left)
    file(REMOVE_RECURSE "${usr}/bin")
endif()

# The package is built for the project's own distribution, not uploaded to
# Debian's archive, so its first changelog entry has no ITP bug to close.
file(WRITE "${usr}/share/lintian/overrides/tavra-client"
    "# Distributed by the project itself: no Debian ITP bug to close.\n"
    "tavra-client: initial-upload-closes-no-bugs\n")
