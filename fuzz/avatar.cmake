qm_fuzz(avatar_style SOURCES avatar_style.cpp DEPS qm_avatar)
