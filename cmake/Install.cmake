# SPDX-License-Identifier: MIT
# Installation: the public headers, both libraries with an export set, the
# command with its manual page, the bundled sample, a CMake package config
# and a pkg-config file. The Debian packages (debian/, `make deb`) split this
# tree into the run-time libraries, the development files and the command.
include(CMakePackageConfigHelpers)

set(ZOETREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zoetrel)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zoetrel/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zoetrel
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/package/Package.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zoetrel)
foreach(header IN LISTS ZOETREL_PLATFORM_PUBLIC_HEADERS)
  get_filename_component(layer ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zoetrel/platform/${layer})
endforeach()

set_target_properties(zoetrel_platform PROPERTIES EXPORT_NAME Platform)
install(TARGETS Zoetrel zoetrel_codec zoetrel_platform EXPORT ZoetrelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zoetrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/zoetrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET zoetrel_sample)  # the bundled sample, written by the build
  install(FILES ${CMAKE_BINARY_DIR}/share/zoetrel/sample.flc DESTINATION ${CMAKE_INSTALL_DATADIR}/zoetrel)
endif()

# Last, once every header (the Qt library's too) is in place.
install(CODE "set(ZOETREL_HEADER_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/zoetrel\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RootIncludes.cmake)

install(EXPORT ZoetrelTargets NAMESPACE Zoetrel:: DESTINATION ${ZOETREL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZoetrelConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/cmake/ZoetrelConfig.cmake INSTALL_DESTINATION ${ZOETREL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ZoetrelConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)  # 0.x: a minor release may break
install(FILES ${CMAKE_BINARY_DIR}/cmake/ZoetrelConfig.cmake ${CMAKE_BINARY_DIR}/cmake/ZoetrelConfigVersion.cmake
        DESTINATION ${ZOETREL_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so `cmake --install
# --prefix` and a relocated tree work alike.
file(RELATIVE_PATH ZOETREL_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZOETREL_PC_PREFIX "${ZOETREL_PC_PREFIX}")
foreach(pc zoetrel zoetrel-codec)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/cmake/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The desktop: FLIC files known by their magic, their thumbnails, and a
# double-click that plays them.
install(FILES ${PROJECT_SOURCE_DIR}/data/zoetrel.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/data/zoetrel.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PROJECT_SOURCE_DIR}/data/zoetrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/zoetrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
