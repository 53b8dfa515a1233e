# The manifest's hash candidates on one file, for bench/file_hash.sh.
add_executable(file_hash_bench ${CMAKE_CURRENT_LIST_DIR}/file_hash_bench.cc)
target_link_libraries(file_hash_bench PRIVATE corvata_fingerprint corvata_sodium)
