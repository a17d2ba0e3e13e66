# The layers include one way: engine/ knows neither kits/ nor game/, kits/ may use engine/ but
# not game/. Lists every include that runs the wrong way (file:line: the include) and fails.
#
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckLayers.cmake
#
# Also included at configure time (the build then refuses to configure); ctest runs it as
# "layers.one_way", so a wrong include added later fails the test suite.
function(iron_check_layers source_dir)
  set(_found "")
  foreach(_rule "engine|game/|kits/" "kits|game/")
    string(REPLACE "|" ";" _parts "${_rule}")
    list(POP_FRONT _parts _layer)
    list(JOIN _parts "|" _banned)
    file(GLOB_RECURSE _files ${source_dir}/${_layer}/*.h ${source_dir}/${_layer}/*.cpp ${source_dir}/${_layer}/*.inc)
    foreach(_f ${_files})
      file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${_banned})")
      foreach(_l ${_lines})
        file(RELATIVE_PATH _rel ${source_dir} ${_f})
        string(STRIP "${_l}" _l)
        string(APPEND _found "  ${_rel}: ${_l}\n")
      endforeach()
    endforeach()
  endforeach()
  if(_found)
    message(FATAL_ERROR "includes against the layers (engine/ -> kits/ -> game/ only):\n${_found}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "give -DSOURCE_DIR=<repository>")
  endif()
  iron_check_layers(${SOURCE_DIR})
endif()
