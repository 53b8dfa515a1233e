# The engine: the job and its version gate, the selection of the files to align, the transfer.
add_library(corvata_align STATIC alignment_job.cc transfer.cc replace_file.cc)
target_link_libraries(corvata_align PUBLIC corvata_state corvata_fs corvata_platform)

if(WIN32)
  set(corvata_align_system_tests replace_file_win32_test.cc)
else()
  set(corvata_align_system_tests replace_file_posix_test.cc transfer_posix_test.cc)
endif()
corvata_add_tests(corvata_align_tests
  SOURCES alignment_job_test.cc replace_file_test.cc transfer_test.cc ${corvata_align_system_tests}
  LIBS corvata_align)
