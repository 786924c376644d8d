# The live panels' rules that need no window (the git watcher and its status
# reading, the symbol outline), also built on their own so that tests and
# benchmarks can use them without a window. The same files are part of qm_ui.
# xxHash hashes a file card's text each frame the outline is shown: fast
# enough for a 4 MB file, where a keyed hash would cost milliseconds.
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
add_library(qm_ui_live_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/git.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outline.cpp)
target_include_directories(qm_ui_live_core PUBLIC ${QM_SRC_DIR})
target_link_libraries(qm_ui_live_core PUBLIC qm_platform qm_appearance qm_base Threads::Threads
  PRIVATE PkgConfig::XXHASH PkgConfig::UTF8PROC)
qm_warnings(qm_ui_live_core)
target_link_libraries(qm_ui PRIVATE PkgConfig::XXHASH)
