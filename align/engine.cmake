# The engine: the job and its version gate, the selection of the files to align, the transfer.
add_library(corvata_align STATIC alignment_job.cc transfer.cc replace_file.cc)
target_link_libraries(corvata_align PUBLIC corvata_state corvata_fs corvata_platform)

corvata_add_tests(corvata_align_tests
  SOURCES alignment_job_test.cc replace_file_test.cc transfer_test.cc
  LIBS corvata_align)
