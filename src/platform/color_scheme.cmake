# The desktop colour-scheme reader speaks to the XDG portal through GDBus.
pkg_check_modules(QM_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(qm_platform PRIVATE PkgConfig::QM_GIO)
