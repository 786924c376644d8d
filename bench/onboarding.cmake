# The onboarding screen: CPU per frame of the demonstration canvas with the
# crowd of 21 faces, and the frames it asks for while the window sleeps.
if(TARGET qm_ui)
  qm_bench(ui_onboarding SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_onboarding.cpp DEPS qm_ui)
endif()
