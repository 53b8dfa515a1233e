# The packages, made by CPack from this project's install rules, with the project's version:
#   cpack -G DEB   in a Linux Release build: corvata_<version>_amd64.deb (scripts/package.sh)
#   cpack -G ZIP   in the mingw-w64 cross build: corvata-<version>-win64.zip, one folder corvata
#                  with corvata.exe (signed when a certificate is given), its text files (README.txt, the manual page as corvata.txt, the
#                  documents of doc/) and an empty trusted-keys (scripts/test-windows.sh)
set(CPACK_PACKAGE_NAME corvata)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The corvata developers")
set(CPACK_PACKAGE_CONTACT "${CORVATA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bring a target directory tree up to date from a source tree")
set(CPACK_PACKAGE_DESCRIPTION [=[
corvata copies (or moves) every file of a source directory tree to the same
place under a target directory, creating the directories it needs, replacing
existing files and making read-only targets writable. It is meant to be run
from login scripts, deployment jobs and terminals to push shared files to
many places, unattended.

A version file (vs.txt) above the source and the target decides whether a
copy runs, and a fingerprint file (fgprint.txt) stops an alignment before it
touches anything when the source tree is not the one it describes. A target
file is never left half-written. With a display it shows a small progress
window; without one it works in the terminal and never waits for input.]=])
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Installed programs without symbols, as distributions ship them.
set(CPACK_STRIP_FILES ON)
# Directories the packages make are rwxr-xr-x whatever the umask of the one who builds them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "corvata-${PROJECT_VERSION}-win64")
  # One folder, corvata, whatever the version: a new version unpacks over the old one, into the
  # folder that holds the administrator's trusted keys, instead of into a folder of its own.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /corvata)
  # Given a code-signing certificate (scripts/authenticode-sign.sh), corvata.exe is signed in
  # the staging folder before it is zipped, as the Windows Installer package's is.
  set(CPACK_CORVATA_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/authenticode-sign.sh)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sign-zip-program.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # corvata_<version>_<architecture>.deb, the name Debian's own tools give.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVATA_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: computed by dpkg-shlibdeps from the libraries the program links (Qt 6, libdeflate,
  # the C and C++ runtimes), so it follows the build machine's Debian release.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Control files with the permissions Debian requires (0644), not the builder's umask.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
