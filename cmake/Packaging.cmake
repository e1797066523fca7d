# `cpack -G DEB` in a build folder makes a Debian package of the program and its service alone
# (component corvalen); the simulator, the benchmark and the tests are never installed. The
# service and its unit are installed where they are built (src/service, dist/), the manual pages
# below.
set(CPACK_PACKAGE_NAME corvalen)
set(CPACK_PACKAGE_VENDOR "Corvalen")
set(CPACK_PACKAGE_CONTACT "Corvalen developers <corvalen@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Monitor and set up the VELM water meter and the DOVIK/KESTO aquarium controller")
# One string: separate arguments would be joined with ";". Lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Corvalen polls the water meter (USB serial port) and the aquarium controller\n"
    "(TCP) over Modbus RTU, shows their values live with history charts, and edits\n"
    "their output programmes, clocks, network settings, alert messages and firmware.\n"
    "It can publish the values to an MQTT broker for Home Assistant, also as a\n"
    "service without a window (systemd unit template corvalen@.service, installed\n"
    "but not enabled).")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL corvalen)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Libraries the program links come from dpkg-shlibdeps; the ones below are loaded at run time:
# Qt's window system plugins and the SQLite driver of Qt SQL, and libmosquitto, which publishing
# loads once it starts (its MQTT 5 functions came with 1.6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libmosquitto1 (>= 1.6)")
# The language window shows Japanese, which needs a font with its glyphs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei")

# Debian wants a copyright file and a changelog beside every program. Both take the licence
# and the release from the metainfo, so they cannot disagree with what the desktop shows.
file(READ ${PROJECT_SOURCE_DIR}/dist/org.corvalen.Corvalen.metainfo.xml _corvalen_metainfo)
string(REGEX MATCH "<project_license>([^<]+)</project_license>" _ "${_corvalen_metainfo}")
set(CORVALEN_LICENSE "${CMAKE_MATCH_1}")
string(REGEX MATCH "<release version=\"[^\"]*\" date=\"([0-9]+)-([0-9]+)-([0-9]+)\""
    _ "${_corvalen_metainfo}")
if(NOT CORVALEN_LICENSE OR NOT CMAKE_MATCH_3)
    message(FATAL_ERROR "The metainfo names no project_license or no release date")
endif()
set(CORVALEN_RELEASE_YEAR ${CMAKE_MATCH_1})
set(CORVALEN_RELEASE_DATE "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
math(EXPR _corvalen_month_index "${CMAKE_MATCH_2} - 1")
set(_corvalen_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _corvalen_months ${_corvalen_month_index} _corvalen_month)
# RFC 2822 without the optional week day, which CMake cannot work out.
set(CORVALEN_CHANGELOG_DATE
    "${CMAKE_MATCH_3} ${_corvalen_month} ${CORVALEN_RELEASE_YEAR} 00:00:00 +0000")

set(_corvalen_doc ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/dist/copyright.in ${_corvalen_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/dist/changelog.in ${_corvalen_doc}/changelog @ONLY)
# Compressed as Debian wants it, without name and time stamp, so each build makes the same
# bytes (CMake's own archiver always stamps the time).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
execute_process(COMMAND ${GZIP_EXECUTABLE} -9 --no-name --stdout ${_corvalen_doc}/changelog
    OUTPUT_FILE ${_corvalen_doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
# Debian wants them in the package's documentation folder, where the guide is too.
install(FILES ${_corvalen_doc}/copyright ${_corvalen_doc}/changelog.gz
    DESTINATION ${CORVALEN_GUIDE_DIR} COMPONENT corvalen)

# The manual pages of both programs, with the release they describe, compressed the same way.
foreach(_corvalen_page corvalen.1 corvalen-service.8)
    configure_file(${PROJECT_SOURCE_DIR}/docs/${_corvalen_page} ${_corvalen_doc}/${_corvalen_page}
        @ONLY)
    execute_process(
        COMMAND ${GZIP_EXECUTABLE} -9 --no-name --stdout ${_corvalen_doc}/${_corvalen_page}
        OUTPUT_FILE ${_corvalen_doc}/${_corvalen_page}.gz COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "[0-9]+$" _corvalen_section ${_corvalen_page})
    install(FILES ${_corvalen_doc}/${_corvalen_page}.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_corvalen_section} COMPONENT corvalen)
endforeach()

include(CPack)
