# Build helpers shared by every module, test and benchmark folder.

# iron_module(NAME SOURCES... [DEPS libs...])
# Declares the static library iron_NAME. Component types register themselves from static
# initialisers, so programs link modules whole (see iron_link_modules).
function(iron_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PUBLIC_INCLUDES" ${ARGN})
  add_library(iron_${name} STATIC ${M_SOURCES})
  target_include_directories(iron_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${M_PUBLIC_INCLUDES})
  # Our own modules are linked whole everywhere (their registrations live in static initialisers),
  # so a program never sees the same module both whole and plain.
  foreach(dep ${M_DEPS})
    if(dep MATCHES "^iron_")
      target_link_libraries(iron_${name} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(iron_${name} PUBLIC ${dep})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY IRON_MODULES iron_${name})
endfunction()

# Links the given modules so that every object file (and so every registration) is kept.
function(iron_link_modules target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# iron_test(NAME SOURCES... [MODULES iron_x...] [LIBS ...])
function(iron_test name)
  cmake_parse_arguments(T "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  iron_link_modules(${name} ${T_MODULES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null")
endfunction()

# iron_bench(NAME SOURCES... [MODULES ...] [LIBS ...])
function(iron_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  iron_link_modules(${name} ${B_MODULES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

macro(iron_add_module_dirs root)
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${root} ${CMAKE_SOURCE_DIR}/${root}/*)
  list(SORT _dirs)
  foreach(_d ${_dirs})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${root}/${_d}/CMakeLists.txt)
      add_subdirectory(${root}/${_d})
    endif()
  endforeach()
endmacro()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
macro(iron_add_subdirs)
  file(GLOB _subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _subs)
  foreach(_s ${_subs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_s}/CMakeLists.txt)
      add_subdirectory(${_s})
    endif()
  endforeach()
endmacro()
