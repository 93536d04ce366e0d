# The voucher lookup and consumption messages.
target_sources(terminal_service PRIVATE ${CMAKE_CURRENT_LIST_DIR}/voucher_messages.cpp)
