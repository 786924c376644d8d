# The keychain stand-in talks to the Secret Service through libsecret.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(qm_platform PRIVATE PkgConfig::LIBSECRET)
