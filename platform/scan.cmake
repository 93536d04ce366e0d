# Code scanning: the zbar decoder and the camera reader. Included from platform/CMakeLists.txt.
set(_scan_dir ${CMAKE_CURRENT_LIST_DIR})

# The decoder alone, without widgets, so it is tested and measured without a screen.
add_library(terminal_decode STATIC
  ${_scan_dir}/barcode_decoder.h ${_scan_dir}/barcode_decoder.cpp
  ${_scan_dir}/camera_frame.h ${_scan_dir}/camera_frame.cpp
)
target_include_directories(terminal_decode PUBLIC ${_scan_dir})
target_link_libraries(terminal_decode PUBLIC Qt6::Gui Qt6::Multimedia PkgConfig::ZBAR)

add_library(terminal_scan STATIC
  ${_scan_dir}/camera_reader.h ${_scan_dir}/camera_reader.cpp
  ${_scan_dir}/camera_view.h ${_scan_dir}/camera_view.cpp
  ${_scan_dir}/reader_help.h ${_scan_dir}/reader_help.cpp
  ${_scan_dir}/reader_picture.h ${_scan_dir}/reader_picture.cpp
)
target_include_directories(terminal_scan PUBLIC ${_scan_dir})
target_link_libraries(terminal_scan
  PUBLIC terminal_decode Qt6::Widgets Qt6::Multimedia Qt6::MultimediaWidgets PkgConfig::ZBAR
  PRIVATE Qt6::Concurrent
)
unset(_scan_dir)
