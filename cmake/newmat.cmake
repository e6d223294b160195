# Debian's libnewmat10-dev ships headers in include/newmat and no CMake package.
find_path(NEWMAT_INCLUDE_DIR newmat.h PATH_SUFFIXES newmat REQUIRED)
find_library(NEWMAT_LIBRARY newmat REQUIRED)
add_library(newmat::newmat INTERFACE IMPORTED)
set_target_properties(newmat::newmat PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${NEWMAT_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${NEWMAT_LIBRARY}")
