# End-to-end tests: the built program on real directory trees, in console mode.
corvata_add_tests(corvata_e2e_tests NEEDS_PROGRAM
  SOURCES e2e_alignment_test.cc e2e_modes_test.cc
  LIBS corvata_testing)
