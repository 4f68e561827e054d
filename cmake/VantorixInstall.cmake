# What `cmake --install` puts under the prefix: the shared library with its soname, the public
# header, the tools, a CMake package (Vantorix::vantorix), a pkg-config file and the licence
# (MIT) in the documentation folder. Hosts see only Vantorix.h; everything in src/ stays inside
# the library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VANTORIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vantorix
    CACHE STRING "Where the CMake package of Vantorix is installed, relative to the prefix")

# The library's name inside the package is the one hosts write: Vantorix::vantorix.
set_target_properties(vantorix PROPERTIES EXPORT_NAME vantorix)
install(TARGETS vantorix EXPORT VantorixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/Vantorix.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)

# The tools come from tools/ and may be switched off; when installed they find the library
# next to them through a relative run path, so the prefix can be moved or be a temporary one.
foreach(tool IN ITEMS vantorix-stitch vantorix-simulate vantorix-calibrate)
    if(TARGET ${tool})
        set_target_properties(${tool} PROPERTIES
            INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
endforeach()

# The CMake package. GLFW, GLEW and OpenGL are private to the shared library: its public
# header declares no GL type and the imported target carries no GL usage requirement, so the
# package asks a host for none of them; the dynamic loader brings them in through the
# library's own DT_NEEDED entries.
install(EXPORT VantorixTargets NAMESPACE Vantorix:: FILE VantorixTargets.cmake
        DESTINATION ${VANTORIX_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VantorixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/VantorixConfig.cmake
    INSTALL_DESTINATION ${VANTORIX_INSTALL_CMAKEDIR})
# A 1.x host keeps working with any later 1.y: the soname only changes with the major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VantorixConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VantorixConfig.cmake
              ${PROJECT_BINARY_DIR}/package/VantorixConfigVersion.cmake
        DESTINATION ${VANTORIX_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config. The prefix is given by the file's own location, so the file is right for whatever
# prefix `cmake --install --prefix` chooses and for a prefix moved after installation.
set(VANTORIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${VANTORIX_PC_DIR}")
    set(VANTORIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH prefixFromPcDir /prefix/${VANTORIX_PC_DIR} /prefix)
    string(REGEX REPLACE "/$" "" prefixFromPcDir "${prefixFromPcDir}")
    set(VANTORIX_PC_PREFIX "\${pcfiledir}/${prefixFromPcDir}")
endif()
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(VANTORIX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(VANTORIX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vantorix.pc.in ${PROJECT_BINARY_DIR}/package/vantorix.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/vantorix.pc
        DESTINATION ${VANTORIX_PC_DIR} COMPONENT development)
