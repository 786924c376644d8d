qm_bench(avatar SOURCES avatar_bench.cpp DEPS qm_avatar)
