# `cpack -G DEB` in a build folder makes a Debian package of the program and its service alone
# (component corvalen); the simulator, the benchmark and the tests are never installed. The
# service and its unit are installed where they are built (src/service, dist/).
set(CPACK_PACKAGE_NAME corvalen)
set(CPACK_PACKAGE_VENDOR "Corvalen")
set(CPACK_PACKAGE_CONTACT "Corvalen developers <corvalen@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Monitor and set up the VELM water meter and the DOVIK/KESTO aquarium controller")
# One string: separate arguments would be joined with ";".
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Corvalen polls the water meter (USB serial port) and the aquarium controller (TCP) over\n"
    "Modbus RTU, shows their values live with history charts, and edits their output\n"
    "programmes, clocks, network settings, alert messages and firmware. It can publish the\n"
    "values to an MQTT broker for Home Assistant, also as a service without a window\n"
    "(systemd unit template corvalen@.service, installed but not enabled).")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL corvalen)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Libraries the program links come from dpkg-shlibdeps; Qt loads the ones below at run time:
# the window system plugins and the SQLite driver of Qt SQL.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
# The language window shows Japanese, which needs a font with its glyphs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei")

include(CPack)
