# Build helpers shared by every module, test and benchmark folder.

# iron_module(NAME SOURCES... [DEPS libs...])
# Declares the static library iron_NAME. Component types register themselves from static
# initialisers, so programs link modules whole (see iron_link_modules).
function(iron_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PUBLIC_INCLUDES" ${ARGN})
  add_library(iron_${name} STATIC ${M_SOURCES})
  target_include_directories(iron_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${M_PUBLIC_INCLUDES})
  target_link_libraries(iron_${name} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY IRON_MODULES iron_${name})
endfunction()

# Links the given modules so that every object file (and so every registration) is kept. The
# archive goes in whole once, ahead of the objects; the plain link after it brings its usage
# requirements and adds nothing twice.
function(iron_link_modules target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE ${lib})
    target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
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
# ALL_MODULES: links every module of the program (the game scene needs every component there is).
function(iron_bench name)
  cmake_parse_arguments(B "ALL_MODULES" "" "SOURCES;MODULES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  if(B_ALL_MODULES)
    get_property(_all GLOBAL PROPERTY IRON_MODULES)
    list(REMOVE_ITEM _all iron_app)
    list(APPEND B_MODULES ${_all})
    list(REMOVE_DUPLICATES B_MODULES)
  endif()
  iron_link_modules(${name} ${B_MODULES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# IRON_SKIP: folder names (audio;ui;...) left out of this build tree, for work in progress.
set(IRON_SKIP "" CACHE STRING "module folders to leave out of this build")

macro(iron_add_module_dirs root)
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${root} ${CMAKE_SOURCE_DIR}/${root}/*)
  list(SORT _dirs)
  foreach(_d ${_dirs})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${root}/${_d}/CMakeLists.txt AND NOT _d IN_LIST IRON_SKIP)
      add_subdirectory(${root}/${_d})
    endif()
  endforeach()
endmacro()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
macro(iron_add_subdirs)
  file(GLOB _subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _subs)
  foreach(_s ${_subs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_s}/CMakeLists.txt AND NOT _s IN_LIST IRON_SKIP)
      add_subdirectory(${_s})
    endif()
  endforeach()
endmacro()

# The program links every module there is: each registers its components, scenario commands and
# start-up from static initialisers. Called once all module folders have been added.
function(iron_program)
  add_executable(ironshift ${CMAKE_SOURCE_DIR}/engine/app/main.cpp)
  set_target_properties(ironshift PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/engine/app)
  get_property(_modules GLOBAL PROPERTY IRON_MODULES)
  list(REMOVE_ITEM _modules iron_app)
  iron_link_modules(ironshift iron_app ${_modules})
  # Start-up of each module present in this build.
  foreach(_m ${_modules})
    string(REPLACE "iron_" "" _short ${_m})
    if(EXISTS ${CMAKE_SOURCE_DIR}/engine/app/wire/${_short}.cpp)
      target_sources(ironshift PRIVATE ${CMAKE_SOURCE_DIR}/engine/app/wire/${_short}.cpp)
    endif()
  endforeach()
endfunction()
