# End-to-end tests of the windowed program, by a test program that starts corvata.exe (under
# Wine in the cross build) and closes its boxes. The progress window and the boxes need a
# display: under Wine, an X server of the test's own, so the cases run in one process, in turn.
# All programs of one Wine prefix share one desktop whatever their X server, and the test tells
# boxes apart by their caption only: it runs alone.
add_executable(corvata_e2e_windows_tests e2e_windows_test.cc)
target_link_libraries(corvata_e2e_windows_tests
  PRIVATE corvata_align corvata_platform corvata_testing corvata_window_probe GTest::gtest
          GTest::gtest_main)
add_dependencies(corvata_e2e_windows_tests corvata)
set(corvata_e2e_display)
if(CMAKE_CROSSCOMPILING)
  find_program(XVFB_RUN xvfb-run REQUIRED)
  set(corvata_e2e_display ${XVFB_RUN} -a -s "-screen 0 800x600x24" ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
add_test(NAME corvata_e2e_windows_tests
         COMMAND ${corvata_e2e_display} $<TARGET_FILE:corvata_e2e_windows_tests>)
# The signed trees' keys and signatures come from the stock minisign of the build machine,
# which Wine starts as it is; none found, those tests say that they skipped.
find_program(CORVATA_MINISIGN minisign)
set_tests_properties(corvata_e2e_windows_tests PROPERTIES
  ENVIRONMENT "CORVATA_BINARY=$<TARGET_FILE:corvata>;CORVATA_MINISIGN=${CORVATA_MINISIGN}"
  RUN_SERIAL TRUE
  RESOURCE_LOCK wine_desktop
  TIMEOUT 600)
