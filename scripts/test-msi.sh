#!/usr/bin/env bash
# Checks the Windows Installer package under Wine, in a Wine prefix of its own made afresh
# (BUILD_DIR/wine-msi): builds it signed with a code-signing certificate made here, checks the
# signatures with osslsigncode verify, installs it with msiexec /i /qn, runs the installed
# corvata.exe (--version, a small alignment), reads its entry in Programs and Features (folder,
# size, icon), installs over it the same version built anew, which must replace it, then a
# package of the next version
# built from a copy of the sources, which must replace it and keep an administrator's key,
# refuses the older one again, and removes it with msiexec /x /qn, after which none of the
# installed files may remain.
# Usage: scripts/test-msi.sh [BUILD_DIR]   (the cross build; default build-win in the checkout)
# Ends with "package checks: N passed, M failed"; the exit status is 1 when one failed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build-win}")
prefix="$build/wine-msi"
wine_run=("$here/cmake/wine-run.sh" "$prefix")
installed="$prefix/drive_c/Program Files/corvata"

if ! command -v wixl >/dev/null 2>&1 || ! command -v osslsigncode >/dev/null 2>&1; then
  echo "test-msi.sh: SKIPPED: wixl and osslsigncode are needed (apt-get install wixl osslsigncode)."
  exit 0
fi

passed=0
failed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
finish() {
  echo "package checks: $passed passed, $failed failed"
  ((failed == 0))
}

version=$(sed -n 's/^project(corvata VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
next="$major.$minor.$((patch + 1))"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
msiexec() { "${wine_run[@]}" msiexec "$@" >/dev/null 2>&1; }
# The programs Wine's Add/Remove Programs lists, one "product code|||name" line each.
arp_corvata() { "${wine_run[@]}" uninstaller --list 2>/dev/null | tr -d '\r' | grep '|||corvata$' || true; }
installed_files() { (cd "$installed" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort); }

# A self-signed code-signing certificate, its key encrypted: as a PKCS#12 file and as PEM files.
password="corvata-test-$$-$RANDOM"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=corvata test publisher" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" -passout "file:$work/password" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passin "file:$work/password" -passout "fd:3" 3<"$work/password"

msi="$build/corvata-$version-x64.msi"
# A wrong password: no package, and the password is not shown either.
status=0
CORVATA_SIGN_PKCS12="$work/cert.p12" CORVATA_SIGN_PASSWORD="not-$password" \
  "$here/scripts/package-msi.sh" "$build" >"$work/wrong.log" 2>&1 || status=$?
if ((status != 0)) && [[ ! -e "$msi" ]] && ! grep -qF "not-$password" "$work/wrong.log"; then
  pass "with a wrong password package-msi.sh fails, makes no package and does not show it"
else
  fail "with a wrong password: exit status $status, $(ls "$msi" 2>&1)"
fi

echo "== scripts/package-msi.sh, signed"
status=0
CORVATA_SIGN_PKCS12="$work/cert.p12" CORVATA_SIGN_PASSWORD="$password" \
  "$here/scripts/package-msi.sh" "$build" >"$work/sign.log" 2>&1 || status=$?
if ((status == 0)) && [[ "$(tail -n 1 "$work/sign.log")" == "$msi" && -f "$msi" ]]; then
  pass "package-msi.sh made $(basename "$msi") (the CMake project's version)"
else
  cat "$work/sign.log" >&2
  fail "package-msi.sh: exit status $status, no $msi"
  finish
  exit
fi
if grep -qF "$password" "$work/sign.log"; then
  fail "package-msi.sh printed the key's password"
fi
if osslsigncode verify -CAfile "$work/cert.pem" -in "$msi" >"$work/verify.log" 2>&1; then
  pass "the package's Authenticode signature verifies against the publisher's certificate"
else
  fail "osslsigncode verify $(basename "$msi"): $(cat "$work/verify.log")"
fi
# Signed with a key the certificate does not certify, it must not verify.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=someone else" \
  -keyout "$work/other.key" -out "$work/other.pem" 2>/dev/null
if ! osslsigncode verify -CAfile "$work/other.pem" -in "$msi" >/dev/null 2>&1; then
  pass "the signature does not verify against another certificate"
else
  fail "the package's signature verifies against a certificate that did not make it"
fi
# The next version, from a copy of the sources with the version raised, only the program built,
# signed with the same certificate given as PEM files, the password read from a file.
echo "== the package of version $next"
mkdir "$work/src"
tar -C "$here" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$work/src" -xf -
sed -i "s/^project(corvata VERSION $version /project(corvata VERSION $next /" \
  "$work/src/CMakeLists.txt"
status=0
{
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVATA_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-w64-x86_64.cmake" \
    -DCORVATA_SODIUM_ROOT="$build/libsodium-mingw" &&
  CORVATA_SIGN_CERT="$work/cert.pem" CORVATA_SIGN_KEY="$work/key.pem" \
  CORVATA_SIGN_PASSWORD_FILE="$work/password" "$work/src/scripts/package-msi.sh" "$work/build"
} >"$work/next.log" 2>&1 || status=$?
next_msi="$work/build/corvata-$next-x64.msi"
if ((status == 0)) && [[ -f "$next_msi" ]] &&
   osslsigncode verify -CAfile "$work/cert.pem" -in "$next_msi" >/dev/null 2>&1; then
  pass "the package of version $next, signed with a key and certificate in PEM files, verifies"
else
  tail -n 20 "$work/next.log" >&2
  fail "no signed $(basename "$next_msi"): exit status $status"
fi

echo "== msiexec under Wine"
rm -rf "$prefix"
"${wine_run[@]}" cmd /c exit 0 >/dev/null 2>&1 || true

status=0
msiexec /i "$(winpath "$msi")" /qn || status=$?
expected=$(printf '%s\n' ./LICENSE.txt ./README.txt ./copyright.txt ./corvata.exe ./corvata.txt \
           ./deploying.txt ./design.txt ./formats.txt ./trusted-keys)
before=$(installed_files)
if ((status == 0)) && [[ "$before" == "$expected" && -z "$(ls -A "$installed/trusted-keys")" ]]; then
  pass "msiexec /i /qn installed corvata.exe, README.txt, LICENSE.txt, copyright.txt, corvata.txt, the documents and an empty trusted-keys in Program Files\\corvata"
else
  fail "msiexec /i /qn: exit status $status; Program Files\\corvata holds:" \
       "$(tr '\n' ' ' <<<"$before")"
fi
differing=()
for source in LICENSE:LICENSE.txt README.md:README.txt doc/formats.md:formats.txt \
              doc/deploying.md:deploying.txt doc/design.md:design.txt; do
  if ! cmp -s <(sed 's/$/\r/' "$here/${source%%:*}") "$installed/${source#*:}"; then
    differing+=("${source#*:}")
  fi
done
# The manual page's text is the one the build made, which the zip carries too.
if ! cmp -s "$build/doc/corvata.txt" "$installed/corvata.txt"; then differing+=(corvata.txt); fi
if ((${#differing[@]} == 0)); then
  pass "the installed LICENSE.txt, README.txt and documents are their sources with CR LF line ends, corvata.txt the build's manual page"
else
  fail "the installed text files differ from their sources with CR LF: ${differing[*]}"
fi
if osslsigncode verify -CAfile "$work/cert.pem" -in "$installed/corvata.exe" >/dev/null 2>&1; then
  pass "the installed corvata.exe carries the publisher's signature"
else
  fail "the installed corvata.exe is not signed by the test certificate"
fi
first_code=$(arp_corvata)
answer=$("${wine_run[@]}" 'C:\Program Files\corvata\corvata.exe' --version 2>&1 | tr -d '\r' || true)
if [[ "$answer" == "corvata $version" ]]; then
  pass "the installed corvata.exe --version answers \"corvata $version\""
else
  fail "the installed corvata.exe --version: $answer"
fi

# The installed program aligns a small tree, in an X server of its own for the progress window.
# The Wine session of the runs before it, which had no display, ends first: its desktop process
# would otherwise serve this one's windows, and without a display they cannot open.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
mkdir -p "$work/tree/src/sub" "$work/tree/dst"
echo 1 >"$work/tree/src/vs.txt"
echo alpha >"$work/tree/src/a.txt"
echo beta >"$work/tree/src/sub/b.txt"
echo "old alpha" >"$work/tree/dst/a.txt"
status=0
timeout 300 xvfb-run -a -s "-screen 0 800x600x24" "${wine_run[@]}" \
  'C:\Program Files\corvata\corvata.exe' -source "$(winpath "$work/tree/src")" \
  -target "$(winpath "$work/tree/dst")" >"$work/align.log" 2>&1 || status=$?
if ((status == 0)) && diff -r -x .corvata-lock -x .corvata-placed "$work/tree/src" "$work/tree/dst" >/dev/null; then
  pass "the installed corvata.exe aligned a tree: exit status 0, target = source"
else
  fail "the installed corvata.exe: exit status $status; output: $(cat "$work/align.log");" \
       "differences: $(diff -r -x .corvata-lock -x .corvata-placed "$work/tree/src" "$work/tree/dst" 2>&1 || true)"
fi

# The entry in Programs and Features: the folder, the size and the icon of the program.
code=${first_code%%|||*}
entry=$("${wine_run[@]}" reg query \
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" 2>/dev/null | tr -d '\r')
icon=$("${wine_run[@]}" reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null |
       tr -d '\r' | sed -n 's/^ *ProductIcon *REG_SZ *//p')
if grep -qE '^ +InstallLocation +REG_SZ +C:\\Program Files\\corvata\\$' <<<"$entry" &&
   grep -qE '^ +Size +REG_SZ +[1-9][0-9]*$' <<<"$entry" &&
   [[ "$icon" == "C:\\windows\\Installer\\$code\\corvata.ico" ]] &&
   cmp -s "$here/ui/win32/corvata.ico" "$prefix/drive_c/windows/Installer/$code/corvata.ico"; then
  pass "the Programs and Features entry gives the install folder, the size and the program's icon"
else
  fail "the Programs and Features entry: $entry; icon: $icon"
fi

# The same version built and signed anew replaces the installed one: one entry stays.
echo "== the package of version $version again, built anew"
status=0
CORVATA_SIGN_PKCS12="$work/cert.p12" CORVATA_SIGN_PASSWORD="$password" \
  "$here/scripts/package-msi.sh" "$build" >"$work/again.log" 2>&1 || status=$?
if ((status == 0)); then
  echo "untrusted comment: an administrator's key" >"$installed/trusted-keys/admin.pub"
  msiexec /i "$(winpath "$msi")" /qn || status=$?
  entries=$(arp_corvata)
  answer=$("${wine_run[@]}" 'C:\Program Files\corvata\corvata.exe' --version 2>&1 | tr -d '\r' ||
           true)
  if ((status == 0)) && [[ $(grep -c . <<<"$entries") -eq 1 && "$entries" != "$first_code" &&
                           "$answer" == "corvata $version" &&
                           "$(installed_files)" == "$(printf '%s\n' "$expected" ./trusted-keys/admin.pub)" ]]; then
    pass "the same version again replaced the installed one: one corvata in Add/Remove Programs, answering \"corvata $version\", the administrator's key kept"
  else
    fail "the same version again: exit status $status, --version \"$answer\"," \
         "Add/Remove Programs: $(tr '\n' ' ' <<<"$entries"), files: $(installed_files | tr '\n' ' ')"
  fi
  rm -f "$installed/trusted-keys/admin.pub"
  first_code=$entries
else
  tail -n 20 "$work/again.log" >&2
  fail "package-msi.sh could not build version $version again: exit status $status"
fi

if [[ -f "$next_msi" ]]; then
  # A key the administrator trusts: an upgrade must keep it.
  echo "untrusted comment: an administrator's key" >"$installed/trusted-keys/admin.pub"
  status=0
  msiexec /i "$(winpath "$next_msi")" /qn || status=$?
  answer=$("${wine_run[@]}" 'C:\Program Files\corvata\corvata.exe' --version 2>&1 | tr -d '\r' ||
           true)
  entries=$(arp_corvata)
  if ((status == 0)) && [[ "$answer" == "corvata $next" && $(grep -c . <<<"$entries") -eq 1 &&
                           "$entries" != "$first_code" &&
                           "$(installed_files)" == "$(printf '%s\n' "$expected" ./trusted-keys/admin.pub)" ]]; then
    pass "version $next installed over $version: one corvata in Add/Remove Programs, one corvata.exe, answering \"corvata $next\", the administrator's key kept"
  else
    fail "version $next over $version: exit status $status, --version \"$answer\"," \
         "Add/Remove Programs: $(tr '\n' ' ' <<<"$entries"), files: $(installed_files | tr '\n' ' ')"
  fi
  rm -f "$installed/trusted-keys/admin.pub"
  status=0
  msiexec /i "$(winpath "$msi")" /qn || status=$?
  answer=$("${wine_run[@]}" 'C:\Program Files\corvata\corvata.exe' --version 2>&1 | tr -d '\r' ||
           true)
  if ((status != 0)) && [[ "$answer" == "corvata $next" ]]; then
    pass "version $version is refused over $next, which stays"
  else
    fail "version $version over $next: exit status $status, --version \"$answer\""
  fi
  removing=$next_msi
else
  removing=$msi
fi

status=0
msiexec /x "$(winpath "$removing")" /qn || status=$?
left=()
while read -r file; do
  if [[ -n "$file" && -e "$installed/$file" ]]; then left+=("$file"); fi
done <<<"$before"
if ((status == 0)) && ((${#left[@]} == 0)) && [[ ! -e "$installed" && -z "$(arp_corvata)" ]]; then
  pass "msiexec /x /qn removed it: none of the installed files, nor Program Files\\corvata, nor its Add/Remove Programs entry is left"
else
  fail "msiexec /x /qn: exit status $status; left: ${left[*]:-} $(ls -A "$installed" 2>&1)" \
       "$(arp_corvata)"
fi

finish
