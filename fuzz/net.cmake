# Everything another computer sends: messages in both directions, the
# encrypted record stream, and the handshake messages.
qm_fuzz(net_to_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_messages.cpp DEPS qm_net)
target_compile_definitions(fuzz_net_to_server PRIVATE QM_FUZZ_TO_SERVER=1)
qm_fuzz(net_to_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_messages.cpp DEPS qm_net)
qm_fuzz(net_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_records.cpp DEPS qm_net_secure)
qm_fuzz(net_handshake SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_handshake.cpp DEPS qm_net_secure)
# What any computer on the network may send to the discovery port.
qm_fuzz(net_beacon SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_beacon.cpp DEPS qm_net)
