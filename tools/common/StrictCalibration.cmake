# The strict reading of calibration strings, one static library that the tools and the
# GStreamer element both link, so that both refuse the same strings with the same words.
# Included from tools/ and from gst/, whichever is built; defined once.
include_guard(GLOBAL)
add_library(vantorix_strict_calibration STATIC ${CMAKE_CURRENT_LIST_DIR}/StrictCalibration.cpp)
set_target_properties(vantorix_strict_calibration PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(vantorix_strict_calibration PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vantorix_strict_calibration PUBLIC vantorix_calibration
                      PRIVATE vantorix_warnings)
