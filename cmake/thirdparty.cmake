# The field's libraries for the target, built from Debian's source packages
# by tools/thirdparty.sh into a cache that later builds reuse:
#   thirdparty::lcms2, thirdparty::tiff, thirdparty::jpeg
# The script runs at every configure (a no-op when the cache is up to date;
# a library whose recipe changed is built again), and a change of the
# script configures again.  A prefix given by hand is taken as it is.
if(DEFINED ENV{VLS_THIRDPARTY})
  set(vls_script_prefix $ENV{VLS_THIRDPARTY}/i686)
elseif(DEFINED ENV{HOME})
  set(vls_script_prefix $ENV{HOME}/.cache/vellomar-thirdparty/i686)
else()
  set(vls_script_prefix /root/.cache/vellomar-thirdparty/i686)
endif()
if(NOT VLS_THIRDPARTY_PREFIX OR VLS_THIRDPARTY_PREFIX STREQUAL vls_script_prefix)
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/tools/thirdparty.sh
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the third-party libraries failed")
  endif()
  set(VLS_THIRDPARTY_PREFIX ${prefix} CACHE PATH "Install prefix of the target's third-party libraries" FORCE)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/thirdparty.sh)

find_library(VLS_ZLIB_STATIC libz.a PATHS /usr/i686-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)

foreach(lib lcms2 tiff jpeg)
  add_library(thirdparty::${lib} STATIC IMPORTED GLOBAL)
  set_target_properties(thirdparty::${lib} PROPERTIES
    IMPORTED_LOCATION ${VLS_THIRDPARTY_PREFIX}/lib/lib${lib}.a
    INTERFACE_INCLUDE_DIRECTORIES ${VLS_THIRDPARTY_PREFIX}/include)
endforeach()
set_property(TARGET thirdparty::lcms2 PROPERTY INTERFACE_COMPILE_DEFINITIONS CMS_NO_REGISTER_KEYWORD=1)
set_property(TARGET thirdparty::tiff PROPERTY INTERFACE_LINK_LIBRARIES ${VLS_ZLIB_STATIC})
