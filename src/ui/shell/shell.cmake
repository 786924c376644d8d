# The shell's outside libraries: Unicode case mapping for the widget kit's
# fuzzy scoring, and JSON for the test harness's state reports.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(qm_ui PRIVATE PkgConfig::UTF8PROC nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
