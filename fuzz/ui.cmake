# Readers of the application's own files (canvas file, preferences, recent
# folders, resume record). Their forms live in a file of their own that needs
# neither the GUI toolkit nor the platform, so it is compiled in here directly.
if(TARGET qm_doc AND TARGET qm_appearance)
  qm_fuzz(ui_canvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_canvas.cpp ${QM_SRC_DIR}/ui/store/persist_format.cpp
          ${QM_SRC_DIR}/ui/store/persist_read.cpp ${QM_SRC_DIR}/ui/store/persist_scan.cpp
          DEPS qm_doc qm_appearance qm_base simdjson::simdjson)
  qm_fuzz(ui_prefs SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_prefs.cpp ${QM_SRC_DIR}/ui/store/persist_format.cpp
          DEPS qm_doc qm_appearance qm_base)
  target_include_directories(fuzz_ui_canvas PRIVATE ${QM_SRC_DIR})
  target_include_directories(fuzz_ui_prefs PRIVATE ${QM_SRC_DIR})
endif()
