# Install rules shared by the three libraries: the shared library with its
# SONAME (runtime component), its public headers with the generated export
# header, a CMake package (find_package(<Name>) gives the imported target
# Sorvik::<Name>) and a pkg-config file (development component).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SORVIK_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/sorvik)

# sorvik_install_library(<target>
#   HEADERS <files...>                  public headers (relative to the current source folder or absolute)
#   [DEPENDENCIES "<find_package args>"...]   what the package's users must find first
#   PKGCONFIG_DESCRIPTION <text>
#   [PKGCONFIG_REQUIRES <modules>] [PKGCONFIG_REQUIRES_PRIVATE <modules>])
function(sorvik_install_library target)
  cmake_parse_arguments(ARG "" "PKGCONFIG_DESCRIPTION;PKGCONFIG_REQUIRES;PKGCONFIG_REQUIRES_PRIVATE"
                        "HEADERS;DEPENDENCIES" ${ARGN})

  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${SORVIK_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${ARG_HEADERS} DESTINATION ${SORVIK_INSTALL_INCLUDEDIR} COMPONENT dev)

  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  install(EXPORT ${target}Targets NAMESPACE Sorvik:: DESTINATION ${config_dir} COMPONENT dev)

  set(SORVIK_PACKAGE_NAME ${target})
  set(SORVIK_PACKAGE_DEPENDENCIES "")
  foreach(dep IN LISTS ARG_DEPENDENCIES)
    string(APPEND SORVIK_PACKAGE_DEPENDENCIES "find_dependency(${dep})\n")
  endforeach()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/package)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SorvikLibraryConfig.cmake.in
    ${gen}/${target}Config.cmake
    INSTALL_DESTINATION ${config_dir})
  write_basic_package_version_file(${gen}/${target}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${gen}/${target}Config.cmake ${gen}/${target}ConfigVersion.cmake
    DESTINATION ${config_dir} COMPONENT dev)

  # The .pc file finds its prefix from its own place, so an unpacked copy of
  # the package (dpkg -x) works as well as the installed one.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
  string(TOLOWER ${target} pc_name)
  set(SORVIK_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(SORVIK_PC_NAME ${target})
  set(SORVIK_PC_DESCRIPTION "${ARG_PKGCONFIG_DESCRIPTION}")
  set(SORVIK_PC_REQUIRES "${ARG_PKGCONFIG_REQUIRES}")
  set(SORVIK_PC_REQUIRES_PRIVATE "${ARG_PKGCONFIG_REQUIRES_PRIVATE}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/sorvik-library.pc.in ${gen}/${pc_name}.pc @ONLY)
  install(FILES ${gen}/${pc_name}.pc DESTINATION ${pc_dir} COMPONENT dev)
endfunction()
