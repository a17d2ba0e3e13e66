# The front end's scenarios through the real program (included by CMakeLists.txt here).
iron_gameplay_scenario(gameplay_click_sound 1)
iron_gameplay_scenario(gameplay_pickups 1)
iron_gameplay_scenario(startup_first_run 0)
iron_gameplay_scenario(menu_level_pick 0)
iron_gameplay_scenario(menu_hangar_buy 0)
iron_gameplay_scenario(menu_robot_skin 0)
iron_gameplay_scenario(menu_level_stars 0)
iron_gameplay_scenario(menu_level_replay 0)
iron_gameplay_scenario(menu_hangar_preview 0)
iron_gameplay_scenario(menu_settings_volume 0)
# A second run of the program on the save the first one left: what was stored comes back.
add_test(NAME scenario.menu_settings_volume_restart
  COMMAND $<TARGET_FILE:ironshift> --headless --scene "main menu" --seed 1
          --data-dir ${CMAKE_CURRENT_BINARY_DIR}/save_menu_settings_volume
          --scenario ${CMAKE_SOURCE_DIR}/tests/scenarios/menu_settings_volume_restart.scn)
set_tests_properties(scenario.menu_settings_volume_restart PROPERTIES ENVIRONMENT
  "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/cache"
  DEPENDS scenario.menu_settings_volume FIXTURES_REQUIRED save_menu_settings_volume TIMEOUT ${IRON_SCENARIO_TIMEOUT})
iron_gameplay_scenario(menu_dragon_skin 0)
iron_gameplay_scenario(menu_stored_skins_direct 0)
iron_gameplay_scenario(menu_settings_feel 0)
