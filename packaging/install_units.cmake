# Writes the systemd units for the prefix being installed to and installs them below it.
set(NORVIK_BIN "${CMAKE_INSTALL_PREFIX}/${NORVIK_BINDIR}")
set(NORVIK_DOC "${CMAKE_INSTALL_PREFIX}/${NORVIK_DOC_DIR}")
file(GLOB units RELATIVE "${NORVIK_UNIT_SOURCE}" "${NORVIK_UNIT_SOURCE}/*.in")
set(written)
foreach(unit IN LISTS units)
  string(REGEX REPLACE "\\.in$" "" name "${unit}")
  configure_file("${NORVIK_UNIT_SOURCE}/${unit}" "${NORVIK_UNIT_BUILD}/${name}" @ONLY)
  list(APPEND written "${NORVIK_UNIT_BUILD}/${name}")
endforeach()
file(INSTALL ${written} DESTINATION "${CMAKE_INSTALL_PREFIX}/${NORVIK_UNIT_DIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
