# Readers of what git prints (the status listing) and of a file card's text
# (the outline). Both need neither the GUI toolkit nor the platform, so their
# files are compiled in here directly.
if(TARGET qm_appearance)
  pkg_check_modules(FUZZ_XXHASH IMPORTED_TARGET libxxhash)
  pkg_check_modules(FUZZ_UTF8PROC IMPORTED_TARGET libutf8proc)
  if(FUZZ_XXHASH_FOUND AND FUZZ_UTF8PROC_FOUND)
    qm_fuzz(ui_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_live.cpp ${QM_SRC_DIR}/ui/live/status.cpp
            ${QM_SRC_DIR}/ui/live/outline.cpp
            DEPS qm_appearance qm_base PkgConfig::FUZZ_XXHASH PkgConfig::FUZZ_UTF8PROC)
    target_include_directories(fuzz_ui_live PRIVATE ${QM_SRC_DIR})
  endif()
endif()
