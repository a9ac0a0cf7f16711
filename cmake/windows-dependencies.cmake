# What the Windows build takes from the build machine instead of finding installed packages: the
# cross toolchain's find rules hide /usr/include and the Linux libraries, and rightly so.

# CLI11 is header-only. Its folder is linked into the build tree, so that the include path holds
# CLI11 and not the rest of /usr/include, whose C library headers would shadow mingw's.
find_path(NORVIK_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(cli11_include ${PROJECT_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${cli11_include})
file(CREATE_LINK ${NORVIK_CLI11_DIR}/CLI ${cli11_include}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_include})

# GoogleTest has no mingw package; Debian's googletest package ships its sources, built here.
if(NORVIK_TESTS)
  set(NORVIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${NORVIK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${NORVIK_GOOGLETEST_SOURCE} (Debian: googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${NORVIK_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
