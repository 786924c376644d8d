# The system font labels ask fontconfig which families it resolves.
pkg_check_modules(QM_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(qm_platform PRIVATE PkgConfig::QM_FONTCONFIG)
