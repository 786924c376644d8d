# avatar.json as the window reads it (the own style and its "unsent" mark).
if(TARGET qm_avatar)
  qm_fuzz(ui_avatar_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_avatar_file.cpp ${QM_SRC_DIR}/ui/account/avatar_file.cpp
          DEPS qm_avatar qm_base)
  target_include_directories(fuzz_ui_avatar_file PRIVATE ${QM_SRC_DIR})
endif()
