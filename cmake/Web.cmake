# The WebAssembly build: included at the end of project() through
#   emcmake cmake ... -DCMAKE_PROJECT_IronShift_INCLUDE=<src>/cmake/Web.cmake -DIRON_WEB_PREFIX=<deps>
# (scripts/web does this). It points every find_package of the modules at the libraries built
# for WebAssembly in IRON_WEB_PREFIX, so no CMakeLists.txt of a module changes and the desktop
# build never reads this file. Once every module folder is added, a source X.cpp that has an
# X_web.cpp beside it is swapped for it (the web build's variant of threads, context, files).
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "cmake/Web.cmake is for the emscripten toolchain (emcmake cmake ...)")
endif()
option(IRON_WEB_DEBUG "web build: assertions and exception names in the console" OFF)
set(IRON_WEB_PREFIX "" CACHE PATH "libraries built for WebAssembly (scripts/web builds them)")
if(NOT IS_DIRECTORY "${IRON_WEB_PREFIX}/lib")
  message(FATAL_ERROR "IRON_WEB_PREFIX='${IRON_WEB_PREFIX}' holds no lib/: run scripts/web first")
endif()

# The toolchain searches emscripten's own sysroot only; the deps prefix joins it. The header-only
# libraries are linked into the prefix by scripts/web (never /usr/include as a whole: its C library
# headers are glibc's) and found through the small config files beside this one.
list(APPEND CMAKE_FIND_ROOT_PATH "${IRON_WEB_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${IRON_WEB_PREFIX}")
set(SDL2_DIR "${IRON_WEB_PREFIX}/lib/cmake/SDL2" CACHE PATH "" FORCE)
set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/web" CACHE PATH "" FORCE)
set(glm_DIR "${CMAKE_CURRENT_LIST_DIR}/web" CACHE PATH "" FORCE)
set(ENV{PKG_CONFIG_LIBDIR} "${IRON_WEB_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# OpenAL is emscripten's own (Web Audio behind the AL calls): a link flag, no library file.
set(OPENAL_INCLUDE_DIR "${EMSCRIPTEN_SYSROOT}/include" CACHE PATH "" FORCE)
set(OPENAL_LIBRARY "-lopenal" CACHE STRING "" FORCE)
if(NOT TARGET OpenAL::OpenAL)
  add_library(OpenAL::OpenAL INTERFACE IMPORTED GLOBAL)
  set_target_properties(OpenAL::OpenAL PROPERTIES INTERFACE_LINK_LIBRARIES "-lopenal")
endif()

# No tests or benchmarks in the browser (their runners are native programs); GoogleTest is
# still asked for by the top level, and cmake/web answers with empty targets.
set(IRON_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(IRON_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(GTest_DIR "${CMAKE_CURRENT_LIST_DIR}/web" CACHE PATH "" FORCE)

# The engine reports bad input by exceptions it catches (JSON, scenario scripts): catching must
# work in the browser too. Threads stay off: a page served with no special headers has no
# SharedArrayBuffer, so the web variants do the threads' work on the main thread.
add_compile_options(-sDISABLE_EXCEPTION_CATCHING=0)
# Debian's emscripten 3.1.6 has libc++ 13: the C++20 headers it lacks (<coroutine>, std::bit_cast)
# come from cmake/web/include, ahead of its own.
include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_LIST_DIR}/web/include)
add_link_options(-sDISABLE_EXCEPTION_CATCHING=0)

function(iron_web_variants)
  get_property(_modules GLOBAL PROPERTY IRON_MODULES)
  foreach(_m ${_modules} ironshift)
    if(NOT TARGET ${_m})
      continue()
    endif()
    get_target_property(_srcs ${_m} SOURCES)
    get_target_property(_dir ${_m} SOURCE_DIR)
    set(_out)
    foreach(_s ${_srcs})
      if(IS_ABSOLUTE "${_s}")
        set(_abs "${_s}")
      else()
        set(_abs "${_dir}/${_s}")
      endif()
      string(REGEX REPLACE "\\.cpp$" "_web.cpp" _web "${_abs}")
      if(NOT _web STREQUAL _abs AND EXISTS "${_web}")
        list(APPEND _out "${_web}")
        list(APPEND IRON_WEB_SWAPPED "${_s}")
      else()
        list(APPEND _out "${_s}")
      endif()
    endforeach()
    set_property(TARGET ${_m} PROPERTY SOURCES ${_out})
  endforeach()
  list(LENGTH IRON_WEB_SWAPPED _n)
  message(STATUS "web: ${_n} sources swapped for their _web variants: ${IRON_WEB_SWAPPED}")

  if(TARGET ironshift)
    # The page loads ironshift.js beside its own HTML (web/index.html); content and the font are
    # packed at the paths the desktop build reads them from, so no lookup changes.
    target_link_options(ironshift PRIVATE
      -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFULL_ES3=1
      -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB
      -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
      -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1 -lidbfs.js -sEXPORTED_RUNTIME_METHODS=ENV
      "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@${CMAKE_SOURCE_DIR}/content"
      "SHELL:--preload-file ${CMAKE_BINARY_DIR}/fonts@${CMAKE_BINARY_DIR}/fonts")
    if(IRON_WEB_DEBUG)
      # Names the C++ exception and the function in an abort (a bigger, slower program).
      target_link_options(ironshift PRIVATE -sASSERTIONS=2 -sEXCEPTION_DEBUG=1 --profiling-funcs)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL iron_web_variants)
