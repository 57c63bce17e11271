# Helpers for the suite's libraries and tests.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set_property(GLOBAL PROPERTY VLS_DELIVERABLES "")

# vls_library(<target> FILE <file name> DEF <def> [MODULE] SOURCES ... [LIBS ...])
# Builds a DLL under its exact file name, exporting through its .def with
# undecorated names.  For SHARED libraries, <target>::imp is an import
# library that binds every export by ordinal, as the suite's libraries do,
# and <target>::byname one that binds them by name.
function(vls_library target)
  cmake_parse_arguments(A "MODULE" "FILE;DEF" "SOURCES;LIBS" ${ARGN})
  set(kind SHARED)
  if(A_MODULE)
    set(kind MODULE)
  endif()
  get_filename_component(def ${A_DEF} ABSOLUTE)
  add_library(${target} ${kind} ${A_SOURCES} ${def})
  string(REGEX MATCH "^[^.]+" base ${A_FILE})
  string(REGEX MATCH "\\.[^.]+$" ext ${A_FILE})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base} SUFFIX ${ext})
  target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--disable-stdcall-fixup)
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  if(NOT A_MODULE)
    # ld's own import library loses the stdcall decoration under --kill-at;
    # build ours from the .def with NONAME so callers import by number.
    set(impdef ${CMAKE_BINARY_DIR}/lib/${base}-ordinal.def)
    set(implib ${CMAKE_BINARY_DIR}/lib/lib${base}-ordinal.a)
    add_custom_command(OUTPUT ${implib}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/ordinal_def.py ${def} ${impdef}
      COMMAND ${CMAKE_DLLTOOL} -k -d ${impdef} -D ${A_FILE} -l ${implib}
      DEPENDS ${def} ${CMAKE_SOURCE_DIR}/tools/ordinal_def.py
      COMMENT "Ordinal import library for ${A_FILE}")
    # and one that binds by name, for the libraries imported by name
    set(namelib ${CMAKE_BINARY_DIR}/lib/lib${base}-byname.a)
    add_custom_command(OUTPUT ${namelib}
      COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -D ${A_FILE} -l ${namelib}
      DEPENDS ${def}
      COMMENT "By-name import library for ${A_FILE}")
    add_custom_target(${target}_implib DEPENDS ${implib} ${namelib})
    add_library(${target}::imp INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target}::imp PROPERTIES INTERFACE_LINK_LIBRARIES ${implib})
    add_library(${target}::byname INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target}::byname PROPERTIES INTERFACE_LINK_LIBRARIES ${namelib})
    add_dependencies(${target} ${target}_implib)
  endif()
  set_property(GLOBAL APPEND PROPERTY VLS_DELIVERABLES "${target}|${def}")
endfunction()

# vls_program(<target> FILE <file name> SOURCES ... [LIBS ...] [CONSOLE])
function(vls_program target)
  cmake_parse_arguments(A "CONSOLE" "FILE" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  string(REGEX MATCH "^[^.]+" base ${A_FILE})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${base} SUFFIX ".EXE")
  if(NOT A_CONSOLE)
    target_link_options(${target} PRIVATE -mwindows)
  endif()
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VLS_PROGRAMS ${target})
endfunction()

# vls_test(<name> SOURCES ... [LIBS ...] [PREFIX main|solo] [DEPENDS targets])
# A GoogleTest program run through Wine.  Tests in the "solo" prefix change
# named objects or registry values the whole prefix sees, so they run one
# at a time there; everything else runs in parallel in "main".
function(vls_test name)
  cmake_parse_arguments(A "" "PREFIX" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT A_PREFIX)
    set(A_PREFIX main)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE vls_testlib ${A_LIBS})
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VLS_RIG=${VLS_RIG_DIR};VLS_PREFIX_NAME=${A_PREFIX}"
    TIMEOUT 120)
  if(A_PREFIX STREQUAL "solo")
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK solo_prefix)
  endif()
endfunction()

# Called once at the end: the export-table checks and the install list.
function(vls_finish)
  get_property(libs GLOBAL PROPERTY VLS_DELIVERABLES)
  get_property(progs GLOBAL PROPERTY VLS_PROGRAMS)
  set(files "")
  foreach(entry ${libs})
    string(REPLACE "|" ";" parts ${entry})
    list(GET parts 0 target)
    list(GET parts 1 def)
    add_test(NAME exports.${target}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_exports.py $<TARGET_FILE:${target}> ${def})
    list(APPEND files $<TARGET_FILE:${target}>)
  endforeach()
  foreach(target ${progs})
    list(APPEND files $<TARGET_FILE:${target}>)
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.txt CONTENT "$<JOIN:${files},\n>\n")
endfunction()
