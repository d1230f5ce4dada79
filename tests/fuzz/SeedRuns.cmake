# Every fuzz target's harness built with the project's own compiler as a plain program that runs
# the harness once over each of its seeds (SeedRunner.cpp stands in for libFuzzer's main), one
# ctest entry per target. A harness that no longer builds breaks the build; one that fails on a
# seed fails its test.
set(KIVO_FUZZ_SEED_DIR ${CMAKE_BINARY_DIR}/fuzz-seeds)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/fuzz-seeds.stamp
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-seeds.sh ${KIVO_FUZZ_SEED_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/fuzz-seeds.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fuzz-seeds.sh
  COMMENT "Writing the fuzz targets' seeds")
add_custom_target(kivo_fuzz_seeds ALL DEPENDS ${CMAKE_BINARY_DIR}/fuzz-seeds.stamp)

# target | harness sources (comma-separated, relative to tests/fuzz) | library | seed folder
set(KIVO_SEED_RUNS
  "fuzz_xml_data|fuzz_xml_data.cpp,FuzzQuiet.cpp|kivo_engine|${KIVO_FUZZ_SEED_DIR}/xml"
  "fuzz_xml_file|fuzz_xml_file.cpp,FuzzQuiet.cpp|kivo_engine|${KIVO_FUZZ_SEED_DIR}/xml"
  "fuzz_presets|presets/fuzz_presets.cpp|kivo_extension|${CMAKE_CURRENT_LIST_DIR}/presets/seeds"
  "fuzz_full_state|presets/fuzz_full_state.cpp|kivo_extension|${CMAKE_CURRENT_LIST_DIR}/presets/seeds"
  "fuzz_render_block|presets/fuzz_render_block.cpp|kivo_extension|${KIVO_FUZZ_SEED_DIR}/render"
  "fuzz_midi_file|fuzz_midi_file.cpp|kivo_platform|${KIVO_FUZZ_SEED_DIR}/midi"
  "fuzz_midi_read|fuzz_midi_read.cpp|kivo_midi|${KIVO_FUZZ_SEED_DIR}/midi"
  "fuzz_pattern_song|fuzz_pattern_song.cpp|kivo_midi|${KIVO_FUZZ_SEED_DIR}/midi"
  "fuzz_midi_player|fuzz_midi_player.cpp|kivo_midi|${KIVO_FUZZ_SEED_DIR}/midi")
foreach(run ${KIVO_SEED_RUNS})
  string(REPLACE "|" ";" fields "${run}")
  list(GET fields 0 target)
  list(GET fields 1 harness)
  list(GET fields 2 library)
  list(GET fields 3 seeds)
  string(REPLACE "," ";" harness "${harness}")
  set(sources ${CMAKE_CURRENT_LIST_DIR}/SeedRunner.cpp)
  foreach(file ${harness})
    list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/${file})
  endforeach()
  add_executable(kivo_seeds_${target} ${sources})
  target_include_directories(kivo_seeds_${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(kivo_seeds_${target} PRIVATE ${library})
  # Two or three files: nothing to gain from a unity batch.
  set_target_properties(kivo_seeds_${target} PROPERTIES UNITY_BUILD OFF)
  add_dependencies(kivo_seeds_${target} kivo_fuzz_seeds)
  add_dependencies(kivo_tests kivo_seeds_${target})
  add_test(NAME fuzz_seeds/${target} COMMAND kivo_seeds_${target} ${seeds})
  set_tests_properties(fuzz_seeds/${target} PROPERTIES TIMEOUT 300)
endforeach()
