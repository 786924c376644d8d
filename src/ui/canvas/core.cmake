# The canvas rules that need no GUI toolkit (geometry, gestures, undo, card
# commands, shortcut tables), also built on their own so that tests and
# benchmarks can use them without a window. The same files are part of qm_ui.
add_library(qm_ui_canvas_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cull.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo.cpp)
target_include_directories(qm_ui_canvas_core PUBLIC ${QM_SRC_DIR})
target_link_libraries(qm_ui_canvas_core PUBLIC qm_doc qm_base)
qm_warnings(qm_ui_canvas_core)
