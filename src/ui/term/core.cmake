# The terminal cards' rules that need no window (key mapping, per-frame
# upkeep, process actions), also built on their own for tests. The same files
# are part of qm_ui.
if(TARGET qm_term)
  add_library(qm_ui_term_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upkeep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../store/file_save.cpp)
  target_include_directories(qm_ui_term_core PUBLIC ${QM_SRC_DIR})
  target_link_libraries(qm_ui_term_core PUBLIC qm_term qm_doc qm_base SDL2::SDL2 PRIVATE fmt::fmt)
  qm_warnings(qm_ui_term_core)
endif()
