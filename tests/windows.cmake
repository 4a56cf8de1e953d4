# The Windows tree's end-to-end tests (label "e2e"): zarn-render's command line
# as on Linux (tests/e2e/test_render_cli.py), with zarn-render.exe reached
# through Wine. The wrapper is the one ctest runs the unit tests through
# (CMAKE_CROSSCOMPILING_EMULATOR: scripts/wine-run.sh, which brings Xvfb and a
# time limit); the test leaves out what only POSIX has.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(zarn_render_wine "${CMAKE_CURRENT_BINARY_DIR}/zarn-render-wine")
file(GENERATE OUTPUT "${zarn_render_wine}"
  CONTENT "#!/bin/sh\nexec \"$<JOIN:${CMAKE_CROSSCOMPILING_EMULATOR},\" \">\" \"$<TARGET_FILE:zarn-render>\" \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Python by its path: ctest would run an executable target through the
# emulator, and Python runs here, not under Wine.
add_test(NAME e2e.render-cli
  COMMAND "${Python3_EXECUTABLE}" ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_render_cli.py "${zarn_render_wine}")
set_tests_properties(e2e.render-cli PROPERTIES LABELS e2e ENVIRONMENT ZARN_E2E_WINDOWS=1 SKIP_RETURN_CODE 77
  TIMEOUT 1200)
