# ferulan_version: an interface library whose header "version/FerulanVersion.h"
# holds the product version of this build. Only the files that include it
# are compiled again when the version changes.
set(_root ${CMAKE_BINARY_DIR}/include/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/FerulanVersion.h.in ${_root}/version/FerulanVersion.h @ONLY)
add_library(ferulan_version INTERFACE)
target_include_directories(ferulan_version INTERFACE ${_root})
