qm_bench(net SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp DEPS qm_net OpenSSL::Crypto)
