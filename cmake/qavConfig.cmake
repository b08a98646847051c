# find_package(qav CONFIG) gives qav::qav (the shared library) and
# qav::qav_static; link either to use qav/qav.h and qav/qav.hpp.
include("${CMAKE_CURRENT_LIST_DIR}/qavTargets.cmake")
