# `cmake --install` puts the program and a sample configuration in place;
# CPack makes a .tar.gz and a .deb for the architecture being built, both
# holding the same tree: the program and its configuration under
# ASSET_INSTALL_ROOT, the copyright and changelog under /usr/share/doc.
include(GNUInstallDirs)
install(TARGETS asset_agent_plugin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/asset_agent_plugin_cfg.json DESTINATION ${CMAKE_INSTALL_SYSCONFDIR})

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabi")
    set(ASSET_DEB_ARCH armel)
  else()
    set(ASSET_DEB_ARCH armhf)
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(ASSET_DEB_ARCH amd64)
else()
  set(ASSET_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(ASSET_DEB_MAINTAINER "Asset Agent Plugin Maintainers <asset-agent-plugin@example.org>"
    CACHE STRING "Maintainer field of the Debian package: a name and a mail address")
# The agent finds its add-ons here; the package's maintainer scripts and
# conffile list name the same folder.
set(ASSET_INSTALL_ROOT /opt/asset_agent_plugin)

set(CPACK_PACKAGE_NAME asset-agent-plugin)
set(CPACK_PACKAGE_VENDOR "asset agent plugin authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Inventory plugin for Linux endpoints")
# Debian's extended description: lines of at most 80 characters, each
# printed with a leading space; a lone "." is an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The management agent starts this program as a short-lived child process
whenever it wants inventory data: it writes one HTTP/1.1 request to the
program's standard input and reads one HTTP/1.1 response from its standard
output. The answer is the machine's inventory as JSON (system, operating
system, firmware, processors, memory, drives, network adapters, installed
software, services, shares, users and peripherals), one category of it, or
the result of a configuration update.
.
The program is one static executable, so it runs whatever C library the
endpoint has. It reads its configuration from
${ASSET_INSTALL_ROOT}/etc/asset_agent_plugin_cfg.json, keeps a status file
beside it and writes its log beside the program.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ASSET_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ASSET_DEB_MAINTAINER}")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${ASSET_DEB_ARCH}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ASSET_INSTALL_ROOT})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ASSET_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A static program: no shared library dependencies to declare.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

# The configuration is a conffile, so an upgrade keeps what the
# administrator or the configuration route changed; purge also removes the
# files the plugin wrote itself.
set(ASSET_DEB_CONTROL_DIR ${CMAKE_BINARY_DIR}/packaging/deb)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/conffiles.in ${ASSET_DEB_CONTROL_DIR}/conffiles @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/postrm.in ${ASSET_DEB_CONTROL_DIR}/postrm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ASSET_DEB_CONTROL_DIR}/conffiles ${ASSET_DEB_CONTROL_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The documents live outside the install prefix, so they are added to the
# staging tree of each package rather than installed.
set(CPACK_ASSET_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/deb)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDocs.cmake)
include(CPack)
