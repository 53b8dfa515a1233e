# corvata_shown_version(OUT VERSION): the version as the About box shows it. A release that
# only mends (a patch number) must be told apart from the one it mends, so "1.0.1" stays whole;
# a patch number of 0 is left out ("1.0"), the form the box has always shown.
function(corvata_shown_version out version)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?" matched "${version}")
  if(NOT matched)
    message(FATAL_ERROR "not a version: ${version}")
  endif()
  set(shown "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  if(CMAKE_MATCH_4 AND NOT CMAKE_MATCH_4 EQUAL 0)
    set(shown "${shown}.${CMAKE_MATCH_4}")
  endif()
  set(${out} "${shown}" PARENT_SCOPE)
endfunction()
