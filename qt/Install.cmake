# Installing the Qt side: its library, its two headers, and a CMake package of
# its own (find_package(ZoetrelQt) gives Zoetrel::Qt), so that Zoetrel's
# package needs no Qt.
include(CMakePackageConfigHelpers)

set(ZOETREL_QT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZoetrelQt)
install(TARGETS zoetrel_qt EXPORT ZoetrelQtTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/PlayerWidget.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zoetrel/qt)
install(FILES ${PROJECT_SOURCE_DIR}/platform/backends/QtBackend.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zoetrel/platform/backends)
install(EXPORT ZoetrelQtTargets NAMESPACE Zoetrel:: DESTINATION ${ZOETREL_QT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZoetrelQtConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/cmake/ZoetrelQtConfig.cmake INSTALL_DESTINATION ${ZOETREL_QT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ZoetrelQtConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ZoetrelQtConfig.cmake ${CMAKE_BINARY_DIR}/cmake/ZoetrelQtConfigVersion.cmake
        DESTINATION ${ZOETREL_QT_CMAKE_DIR})
