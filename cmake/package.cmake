# Installing the suite and packing it for Debian.
#
#   cmake --install build [--prefix DIR] [--strip]
#     the programs into bin/, a manual page per program into share/man/man1,
#     the README into share/doc/velmora-suite.
#   (cd build && cpack -G DEB)
#     velmora-suite_<version>_<arch>.deb, stripped, installed under /usr.
#
# Included at the end of the top-level CMakeLists.txt, once every program
# (vlm_program) is known.

set(VLM_PACKAGE_NAME velmora-suite)
set(VLM_PACKAGE_MAINTAINER "Velmora suite maintainers <maintainers@velmora.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CMAKE_INSTALL_DOCDIR share/doc/${VLM_PACKAGE_NAME}
    CACHE PATH "Where the README goes (share/doc/${VLM_PACKAGE_NAME})")
include(GNUInstallDirs)

get_property(vlm_programs GLOBAL PROPERTY VLM_PROGRAMS)
list(SORT vlm_programs)
# Named in the package's description, a few to a line.
set(vlm_program_list "")
set(n 0)
foreach(program ${vlm_programs})
  if(n GREATER 0)
    string(APPEND vlm_program_list ",")
    math(EXPR column "${n} % 6")
    if(column EQUAL 0)
      string(APPEND vlm_program_list "\n")
    else()
      string(APPEND vlm_program_list " ")
    endif()
  endif()
  string(APPEND vlm_program_list "${program}")
  math(EXPR n "${n} + 1")
endforeach()

# Every program's manual page, with the suite's version filled in.  A page is
# installed only with its program.
foreach(program ${vlm_programs})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(EXISTS ${page})
    configure_file(${page} ${CMAKE_BINARY_DIR}/man/${program}.1 @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${VLM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance programs for the Velmora BBS, release 6.x")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VLM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description below the summary; CPack indents it and marks the
# empty line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "The console programs a sysop runs in the BBS directory to keep a Velmora
BBS in order: they keep the file areas and their descriptions in step,
bring in and send out echomail, upgrade an installation of release 5.x,
compile and look up the nodelist, check the whole installation and show
every data file in readable form, working byte for byte on the BBS's own
files.

Programs: ${vlm_program_list}.")
# The libraries the programs need, with their versions, as dpkg-shlibdeps
# finds them; without it (dpkg-dev not installed) the plain names.
find_program(VLM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VLM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)

# The package as a sysop gets it: built, listed, installed into a scratch
# root with its own dpkg database and removed again (tests/package_test.sh).
# Not for a sanitizer build: nobody ships one, and packing its large
# programs takes minutes.
find_program(VLM_DPKG_DEB dpkg-deb)
if(BUILD_TESTING AND VLM_DPKG_DEB AND NOT VLM_SANITIZE)
  add_test(NAME package
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR}
                   ${VLM_PACKAGE_NAME} ${PROJECT_VERSION} ${vlm_programs})
  set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# A packager's configuration: tests off and GoogleTest out of reach
# (tests/without_tests_test.sh).
if(BUILD_TESTING)
  add_test(NAME configure_without_tests
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/without_tests_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CXX_COMPILER} ${vlm_programs})
endif()
