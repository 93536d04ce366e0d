# The record cell of the records table.
target_sources(terminal_controls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TableCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableCell.h
)
