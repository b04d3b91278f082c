# `make package`: a Debian package of what `cmake --install` puts under a prefix, with /usr as
# the prefix. CPack runs the same install rules, so the package and `make install` agree.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME starwake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D space demo with wavetable music")
# Debian wants the lines of the long description short.
set(CPACK_PACKAGE_DESCRIPTION
    "A scripted space scene in the style of the mid-1990s PC demos: a ship
flies past four planets in front of a star field and a sun, drawn in
software into a 320x240 screen with 256 colours, with music from a
wavetable synthesiser. It runs in a window with sound, or headless,
writing its frames, its sound or a video to files.")
set(STARWAKE_MAINTAINER "Starwake developers <starwake@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${STARWAKE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A demo, not a game: Debian keeps section games for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links, found by dpkg-shlibdeps (dpkg-dev) from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Debian's changelog for a package without a Debian revision: one entry for this version,
# dated from SOURCE_DATE_EPOCH when that is set, so that a rebuild can match byte for byte.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(
    WRITE ${CMAKE_BINARY_DIR}/changelog
    "starwake (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Version ${PROJECT_VERSION} of starwake.\n\n"
    " -- ${STARWAKE_MAINTAINER}  ${changelog_date}\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz COMMAND gzip -9 -n -k -f
                                                                   ${CMAKE_BINARY_DIR}/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)
