# The installed libtexcodec: the imported target texcodec::texcodec.
include("${CMAKE_CURRENT_LIST_DIR}/texcodecTargets.cmake")
