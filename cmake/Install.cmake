# cmake --install build --prefix DIR puts the program in DIR/bin, the
# headers in DIR/include/qav, both libraries in DIR/lib, and the files that
# pkg-config and find_package(qav CONFIG) read beside them. Every path in
# them is relative to where they are installed, so any prefix works.
install(TARGETS redevurur RUNTIME DESTINATION bin)
install(FILES include/qav/qav.h include/qav/qav.hpp DESTINATION include/qav)
if(TARGET qav_shared)
  install(TARGETS qav qav_shared EXPORT qavTargets
    ARCHIVE DESTINATION lib
    LIBRARY DESTINATION lib)
  install(EXPORT qavTargets NAMESPACE qav:: DESTINATION lib/cmake/qav)
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qavConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES cmake/qavConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/qavConfigVersion.cmake
    DESTINATION lib/cmake/qav)
  configure_file(cmake/qav.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qav.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qav.pc DESTINATION lib/pkgconfig)
endif()
