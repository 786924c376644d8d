# The inspector's rules that need no window (actions, status chip, people,
# placement of opened files), also built on their own for tests. The same
# file is part of qm_ui.
add_library(qm_ui_inspector_core STATIC ${CMAKE_CURRENT_LIST_DIR}/inspector_rules.cpp)
target_include_directories(qm_ui_inspector_core PUBLIC ${QM_SRC_DIR})
target_link_libraries(qm_ui_inspector_core PUBLIC qm_doc qm_base)
qm_warnings(qm_ui_inspector_core)
