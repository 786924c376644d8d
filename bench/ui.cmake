# The interface: frame-building CPU time without GL, and the idle CPU of the
# real window over 30 s, unfocused (bench_ui_idle, which runs it under Xvfb).
if(TARGET qm_ui)
  qm_bench(ui_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_frame.cpp DEPS qm_ui)
  qm_bench(ui_persist SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_persist.cpp DEPS qm_ui)
  qm_bench(ui_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_avatar.cpp DEPS qm_ui)
  if(TARGET qm_gui_harness AND TARGET quillmesh)
    add_executable(bench_ui_idle ${CMAKE_CURRENT_LIST_DIR}/ui_idle.cpp)
    target_link_libraries(bench_ui_idle PRIVATE qm_gui_harness)
    qm_warnings(bench_ui_idle)
    add_dependencies(bench_ui_idle quillmesh)
    # Exec to first frame with a cold and a warm font atlas cache.
    add_executable(bench_ui_startup ${CMAKE_CURRENT_LIST_DIR}/ui_startup.cpp)
    target_link_libraries(bench_ui_startup PRIVATE qm_gui_harness qm_ui)
    qm_warnings(bench_ui_startup)
    add_dependencies(bench_ui_startup quillmesh)
    add_executable(bench_ui_flood ${CMAKE_CURRENT_LIST_DIR}/ui_flood.cpp)
    target_link_libraries(bench_ui_flood PRIVATE qm_gui_harness)
    qm_warnings(bench_ui_flood)
    add_dependencies(bench_ui_flood quillmesh)
  endif()
  if(TARGET qm_gui_harness)
    add_executable(bench_ui_avatar_idle ${CMAKE_CURRENT_LIST_DIR}/ui_avatar_idle.cpp)
    target_include_directories(bench_ui_avatar_idle PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_ui_avatar_idle PRIVATE qm_ui qm_gui_harness)
    qm_warnings(bench_ui_avatar_idle)
  endif()
endif()
# The canvas file against its floors (simdjson's parse; write, sync and
# rename of the same bytes; the file's size), and the application's memory
# per card.
if(TARGET qm_ui)
  qm_bench(canvas_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_file_bench.cpp DEPS qm_ui simdjson::simdjson)
endif()
