#!/usr/bin/env bash
# Cross-builds the Windows program (corvata.exe) and its tests with mingw-w64 and runs them under
# Wine: the unit tests as they are, the tests of the windowed program in an X server of their own
# (xvfb-run). Then makes the Windows zip (cpack -G ZIP), checks what it holds, and runs the
# corvata.exe unpacked from it once under Wine, aligning a small tree; then the Windows Installer
# package, signed, installed, upgraded and removed under Wine (scripts/test-msi.sh). Installs
# what it needs when run as root; otherwise says which packages to install.
# Without Wine, or without the cross compiler, it says that it skipped and exits with 0.
# Usage: scripts/test-windows.sh [BUILD_DIR]    (BUILD_DIR defaults to build-win in the checkout)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}
jobs=$(nproc)

# groff-base: the manual page as the text file that the zip and the MSI carry.
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 xvfb xauth
          xdotool imagemagick unzip file minisign wixl osslsigncode openssl groff-base)
# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
# Without them the tests below are skipped, and said so.
ensure_packages "The Windows build and its tests" "${packages[@]}" || true

# Debian keeps wine64 out of PATH.
if ! command -v wine64 >/dev/null 2>&1 && [[ ! -x /usr/lib/wine/wine64 ]]; then
  echo "test-windows.sh: SKIPPED: wine64 is not installed, so the Windows tests cannot run."
  exit 0
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "test-windows.sh: SKIPPED: the mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix) is" \
       "not installed."
  exit 0
fi

# libsodium for the Windows program, built static once into the build directory.
"$here/scripts/mingw-libsodium.sh" "$build/libsodium-mingw"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake"
fi
cmake --build "$build"

# The Wine prefix (BUILD_DIR/wine) is made once, before the tests start in parallel.
"$here/cmake/wine-run.sh" "$build/wine" cmd /c exit 0 >/dev/null 2>&1 || true

cd "$build"
# The tests that open windows each start an X server (xvfb-run -a), and servers started at the
# same moment can take the same display number; all windows of one Wine prefix also share one
# desktop. They run one after the other, after the rest has run in parallel.
windowed='^(corvata_ui_win32_tests|e2e_windows_boxes|corvata_e2e_windows_tests)$'
status=0
ctest --output-on-failure -j "$jobs" -E "$windowed" || status=$?
ctest --output-on-failure -R "$windowed" || status=$?

# The Windows zip: corvata-<version>-win64.zip, one folder corvata (the same for every version)
# holding corvata.exe, README.txt, LICENSE.txt, copyright.txt (the licences of the libraries
# linked into corvata.exe), the manual page as corvata.txt, the documents of doc/ as text, and an
# empty trusted-keys folder, and nothing else; corvata.exe with the project's version and its
# manifest in its resources, signed when a certificate is given. The unpacked program runs once
# with a display and once without one. Prints "package checks: N passed, M failed".
check_zip() {
  local version zip work passed=0 failed=0
  pass() { echo "ok: $*"; passed=$((passed + 1)); }
  fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
  # The version has one home, the CMake project; the zip's name must carry that one.
  version=$(sed -n 's/^project(corvata VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
  local folder=corvata
  zip="$build/corvata-$version-win64.zip"
  rm -f "$zip"
  echo "== cpack -G ZIP"
  if ! cpack -G ZIP || [[ ! -f "$zip" ]]; then
    fail "cpack did not make $zip"
    echo "package checks: $passed passed, $failed failed"
    return 1
  fi
  work=$(mktemp -d)
  unzip -q "$zip" -d "$work"

  local files
  files=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
  local wanted name
  wanted=$(for name in LICENSE.txt README.txt copyright.txt corvata.exe corvata.txt deploying.txt \
                       design.txt formats.txt; do echo "$folder/$name"; done | sort | tr '\n' ' ')
  if [[ "$files" == "$wanted" ]]; then
    pass "$(basename "$zip") holds $folder/corvata.exe, README.txt, LICENSE.txt, copyright.txt, corvata.txt and the documents, nothing else"
  else
    fail "$(basename "$zip") holds: $files"
  fi

  # The folder of the administrator's trusted keys beside the program, empty, as unzipped.
  local keys="$work/$folder/trusted-keys"
  if unzip -Z1 "$zip" | grep -qx "$folder/trusted-keys/" && [[ -d "$keys" ]] &&
     [[ -z "$(ls -A "$keys")" ]]; then
    pass "$(basename "$zip") holds an empty $folder/trusted-keys folder"
  else
    fail "$(basename "$zip") has no empty trusted-keys folder: $(unzip -Z1 "$zip" | tr '\n' ' ')"
  fi

  # The documents as Windows shows text: the same lines, each ended by CR LF.
  local source text
  for source in README.md:README.txt LICENSE:LICENSE.txt doc/copyright:copyright.txt \
                doc/formats.md:formats.txt doc/deploying.md:deploying.txt doc/design.md:design.txt; do
    text=${source#*:}
    source=${source%%:*}
    if cmp -s <(sed 's/$/\r/' "$here/$source") "$work/$folder/$text"; then
      pass "$text is $source with CR LF line ends"
    else
      fail "$text is not $source with CR LF line ends"
    fi
  done
  # The manual page as plain text: its sections, with this version, CR LF line ends, and no
  # roff request, escape sequence or overstrike left in it.
  local page="$work/$folder/corvata.txt"
  if grep -q $'^NAME\r$' "$page" && grep -q $'^EXIT STATUS\r$' "$page" &&
     grep -q "corvata $version" "$page" &&
     ! grep -q '^\.[A-Z][A-Z]\|\\f[BIR]\|'$'\x1b\|\x08' "$page" &&
     [[ "$(grep -c $'\r$' "$page")" == "$(wc -l <"$page")" ]]; then
    pass "corvata.txt is the manual page of version $version as plain text with CR LF line ends"
  else
    fail "corvata.txt is not the manual page as plain text with CR LF line ends: $(head -c 200 "$page")"
  fi

  # One file that runs alone: a windowed program importing only DLLs that Windows itself has
  # (those in system32), none of the compiler's runtime.
  local exe="$work/$folder/corvata.exe" dll missing=()
  while read -r dll; do
    if [[ -z "$(find "$build/wine/drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print \
                -quit)" ]]; then
      missing+=("$dll")
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if file "$exe" | grep -q 'PE32+ executable (GUI) x86-64' && ((${#missing[@]} == 0)); then
    pass "corvata.exe is a windowed program that needs no DLL beside it"
  else
    fail "corvata.exe: $(file -b "$exe"); imports DLLs Windows lacks: ${missing[*]:-none}"
  fi

  # The version information and the manifest, read from the file itself.
  local said
  said=$(python3 "$here/scripts/pe-resources.py" "$exe" 2>&1 || true)
  if grep -qx "FixedFileVersion=$version.0" <<<"$said" && grep -qx "FileVersion=$version" <<<"$said" &&
     grep -qx "ProductVersion=$version" <<<"$said" && grep -qx "OriginalFilename=corvata.exe" <<<"$said" &&
     grep -qF 'level="asInvoker"' <<<"$said" && grep -qF '>true</longPathAware>' <<<"$said" &&
     grep -qF '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' <<<"$said"; then
    pass "corvata.exe carries version $version in its version information, and a manifest: asInvoker, long paths, Windows 10 and 11 supported"
  else
    fail "corvata.exe's resources: $said"
  fi

  # The unpacked program once under Wine, from its folder: a small alignment, in an X server
  # of its own for the progress window. Wine's drive Z: is the root of the Unix file system.
  mkdir -p "$work/src/sub" "$work/dst"
  echo 1 >"$work/src/vs.txt"
  echo alpha >"$work/src/a.txt"
  echo beta >"$work/src/sub/b.txt"
  echo "old alpha" >"$work/dst/a.txt"
  local run_status=0
  (cd "$work/$folder" &&
   timeout 300 xvfb-run -a -s "-screen 0 800x600x24" "$here/cmake/wine-run.sh" "$build/wine" \
     ./corvata.exe -source "Z:${work//\//\\}\\src" -target "Z:${work//\//\\}\\dst") ||
    run_status=$?
  if ((run_status == 0)) && diff -r -x .corvata-lock -x .corvata-placed "$work/src" "$work/dst" >/dev/null; then
    pass "the unpacked corvata.exe aligned a tree under Wine: exit status 0, target = source"
  else
    fail "the unpacked corvata.exe under Wine: exit status $run_status; differences:" \
         "$(diff -r -x .corvata-lock -x .corvata-placed "$work/src" "$work/dst" 2>&1 || true)"
  fi

  # Without a display no window can be made (a machine without a desktop): the run goes on as
  # on a console, and its log is written. The session of the run before, which had a display,
  # ends first: its desktop would otherwise serve this one.
  local wineserver log="$build/wine/drive_c/corvata.log"
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  WINEPREFIX="$build/wine" "$wineserver" -k 2>/dev/null || true
  rm -rf "$work/dst" && mkdir -p "$work/dst" && echo "old alpha" >"$work/dst/a.txt"
  echo "the last run's line" >"$log"
  run_status=0
  (cd "$work/$folder" &&
   env -u DISPLAY -u WAYLAND_DISPLAY timeout 300 "$here/cmake/wine-run.sh" "$build/wine" \
     ./corvata.exe -source "Z:${work//\//\\}\\src" -target "Z:${work//\//\\}\\dst" -log) \
    >"$work/headless.out" 2>"$work/headless.err" || run_status=$?
  WINEPREFIX="$build/wine" "$wineserver" -k 2>/dev/null || true
  if ((run_status == 0)) && diff -r -x .corvata-lock -x .corvata-placed "$work/src" "$work/dst" >/dev/null &&
     grep -q "sub.b.txt" "$log" && ! grep -q "the last run's line" "$log"; then
    pass "without a display the unpacked corvata.exe aligned the tree as a console run: exit status 0, target = source, the log written"
  else
    fail "without a display: exit status $run_status; log: $(head -c 300 "$log");" \
         "standard error: $(head -c 300 "$work/headless.err"); differences:" \
         "$(diff -r -x .corvata-lock -x .corvata-placed "$work/src" "$work/dst" 2>&1 || true)"
  fi
  rm -f "$log"

  # Given a certificate, the zip's corvata.exe is signed, as the package's is.
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=corvata test publisher" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  rm -f "$zip"
  if CORVATA_SIGN_CERT="$work/cert.pem" CORVATA_SIGN_KEY="$work/key.pem" cpack -G ZIP \
       >"$work/signed.log" 2>&1 && [[ -f "$zip" ]] &&
     unzip -q -o "$zip" -d "$work/signed" &&
     osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed/$folder/corvata.exe" \
       >/dev/null 2>&1; then
    pass "with a certificate given the zip's corvata.exe carries its signature"
  else
    fail "the zip's corvata.exe, a certificate given, is not signed: $(tail -n 5 "$work/signed.log")"
  fi
  # The zip as it is shipped without one.
  cpack -G ZIP >/dev/null 2>&1 || fail "cpack -G ZIP without a certificate failed"
  rm -rf "$work"
  echo "package checks: $passed passed, $failed failed"
  ((failed == 0))
}
check_zip || status=1
"$here/scripts/test-msi.sh" "$build" || status=1
exit "$status"
