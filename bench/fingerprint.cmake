# The CRC kernel against the table method, and a program that prints a tree's fingerprint for
# bench/fingerprint.sh to time against cat and rhash.
add_executable(fingerprint_crc_bench ${CMAKE_CURRENT_LIST_DIR}/fingerprint_crc_bench.cc)
target_link_libraries(fingerprint_crc_bench PRIVATE benchmark::benchmark PkgConfig::LIBDEFLATE)

add_executable(fingerprint_tree ${CMAKE_CURRENT_LIST_DIR}/fingerprint_tree.cc)
target_link_libraries(fingerprint_tree PRIVATE corvata_fingerprint)
