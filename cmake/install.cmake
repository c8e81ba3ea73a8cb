# Install rules: the programs and their man pages, the record library
# (static) with its headers, its CMake package and its pkg-config file.
#
#   P/bin/PROGRAM                       every program that this build defines
#   P/share/man/man1/PROGRAM.1
#   P/lib/libchimrec.a
#   P/include/chimrec/*.h, io/*.h, par/*.h      #include "SamRec.h" or <chimrec/SamRec.h>
#                                       (the junction headers in chimrec/ itself)
#   P/lib/cmake/chimrec/                find_package(chimrec CONFIG): chimrec::chimrec
#   P/lib/pkgconfig/chimrec.pc
include(CMakePackageConfigHelpers)

# A program is installed when its target exists; `programs` builds them all.
set(CHIMFORGE_PROGRAMS chimforge pairflip chimview)
add_custom_target(programs)
foreach(prog IN LISTS CHIMFORGE_PROGRAMS)
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The man page carries the project's version.
    configure_file(${PROJECT_SOURCE_DIR}/man/${prog}.1.in ${PROJECT_BINARY_DIR}/man/${prog}.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/man/${prog}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    add_dependencies(programs ${prog})
  endif()
endforeach()

set(CHIMREC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/chimrec)
install(TARGETS chimrec EXPORT chimrecTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every header of the library, whichever its sources include.
file(GLOB CHIMREC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/lib/*.h
     ${PROJECT_SOURCE_DIR}/src/lib/junction/*.h)
file(GLOB CHIMREC_IO_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/lib/io/*.h)
file(GLOB CHIMREC_PAR_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/lib/par/*.h)
install(FILES ${CHIMREC_HEADERS} ${PROJECT_BINARY_DIR}/generated/chimforge_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/chimrec)
install(FILES ${CHIMREC_IO_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/chimrec/io)
install(FILES ${CHIMREC_PAR_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/chimrec/par)

install(EXPORT chimrecTargets NAMESPACE chimrec:: DESTINATION ${CHIMREC_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/chimrecConfig.cmake.in
  ${PROJECT_BINARY_DIR}/chimrecConfig.cmake INSTALL_DESTINATION ${CHIMREC_CMAKE_DIR})
# Before 1.0 a minor version may change the library's interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/chimrecConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/chimrecConfig.cmake ${PROJECT_BINARY_DIR}/chimrecConfigVersion.cmake
        DESTINATION ${CHIMREC_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that the same file
# is right under any --prefix given to cmake --install and in the package.
file(RELATIVE_PATH CHIMREC_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" CHIMREC_PC_TO_PREFIX "${CHIMREC_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/chimrec.pc.in ${PROJECT_BINARY_DIR}/chimrec.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/chimrec.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
