# End-to-end tests: the built program on real directory trees, in console mode.
corvata_add_tests(corvata_e2e_tests NEEDS_PROGRAM
  SOURCES e2e_alignment_test.cc e2e_modes_test.cc e2e_reading_test.cc e2e_console_test.cc
           e2e_options_test.cc e2e_links_test.cc e2e_foreign_files_test.cc e2e_manifest_test.cc
           e2e_signature_test.cc
  LIBS corvata_testing corvata_platform)
# The shipped example tree is aligned by one of them.
if(TARGET corvata_e2e_tests)
  target_compile_definitions(corvata_e2e_tests PRIVATE CORVATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             CORVATA_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
