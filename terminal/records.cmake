# The records screen's table model and the filling of its lists.
target_sources(terminal_controller PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/records_table_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records_table_model.h
  ${CMAKE_CURRENT_LIST_DIR}/record_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_lists.h
)
