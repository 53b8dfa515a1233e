# The alignment run: the engine's and the fingerprint's steps in order, inside the progress
# window.
add_library(corvata_run STATIC alignment_run.cc)
target_link_libraries(corvata_run PUBLIC corvata_align corvata_fingerprint corvata_fs
                      corvata_state corvata_platform)

corvata_add_tests(corvata_run_tests
  SOURCES alignment_run_test.cc
  LIBS corvata_run corvata_ui corvata_testing)
