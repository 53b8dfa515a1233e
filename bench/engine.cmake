# The engine against find and cp, and the transfer's cost per file; bench/engine.sh runs them.
add_executable(engine_tool ${CMAKE_CURRENT_LIST_DIR}/engine_tool.cc)
target_link_libraries(engine_tool PRIVATE corvata_align corvata_engine_testing)

add_executable(engine_transfer_bench ${CMAKE_CURRENT_LIST_DIR}/engine_transfer_bench.cc)
target_link_libraries(engine_transfer_bench PRIVATE corvata_align corvata_engine_testing
                      benchmark::benchmark)
