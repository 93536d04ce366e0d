# The record and report messages.
target_sources(terminal_service PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/record_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_messages.h
)
