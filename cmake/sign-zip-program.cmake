# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the files of the Windows zip are staged, before
# they are zipped: given a code-signing certificate in the environment (CORVATA_SIGN_PKCS12, or
# CORVATA_SIGN_CERT and CORVATA_SIGN_KEY; see scripts/authenticode-sign.sh), signs the staged
# corvata.exe in place. Without one the zip holds the program unsigned, as built.
if("$ENV{CORVATA_SIGN_PKCS12}" STREQUAL "" AND "$ENV{CORVATA_SIGN_CERT}" STREQUAL "" AND
   "$ENV{CORVATA_SIGN_KEY}" STREQUAL "")
  return()
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*corvata.exe")
if(NOT programs)
  message(FATAL_ERROR "no corvata.exe staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND bash "${CPACK_CORVATA_SIGN_SCRIPT}" "${program}" "${program}.signed"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${program}.signed")
    message(FATAL_ERROR "corvata.exe could not be signed (${status})")
  endif()
  file(RENAME "${program}.signed" "${program}")
endforeach()
