#!/usr/bin/env bash
# Signs a Windows program or package (Authenticode, SHA-256, with osslsigncode) with the
# code-signing certificate the environment names, for scripts/package-msi.sh and the Windows
# zip (cmake/sign-zip-program.cmake):
#   CORVATA_SIGN_PKCS12=FILE                        a PKCS#12 file: the key and its certificates
#   CORVATA_SIGN_CERT=FILE CORVATA_SIGN_KEY=FILE    or a certificate (chain) and its private key
#   CORVATA_SIGN_PASSWORD_FILE=FILE, or CORVATA_SIGN_PASSWORD: the key's password, if it has one
#   CORVATA_SIGN_TIMESTAMP=URL                      an RFC 3161 time-stamping server (optional)
# The password goes to osslsigncode on its standard input, never on a command line that others
# can see, nor in a log.
# Usage: scripts/authenticode-sign.sh --check     prints "none", "pkcs12" or "pem"
#        scripts/authenticode-sign.sh IN OUT      writes OUT, IN signed
# Exits with 1, saying why, when the environment names files that cannot be read or only half a
# certificate, or when the signing fails (OUT is then not left behind).
set -euo pipefail

signing=none
if [[ -n "${CORVATA_SIGN_PKCS12:-}" ]]; then
  signing=pkcs12
elif [[ -n "${CORVATA_SIGN_CERT:-}" || -n "${CORVATA_SIGN_KEY:-}" ]]; then
  if [[ -z "${CORVATA_SIGN_CERT:-}" || -z "${CORVATA_SIGN_KEY:-}" ]]; then
    echo "authenticode-sign.sh: CORVATA_SIGN_CERT and CORVATA_SIGN_KEY go together" >&2
    exit 1
  fi
  signing=pem
fi
for file in "${CORVATA_SIGN_PKCS12:-}" "${CORVATA_SIGN_CERT:-}" "${CORVATA_SIGN_KEY:-}" \
            "${CORVATA_SIGN_PASSWORD_FILE:-}"; do
  if [[ -n "$file" && ! -r "$file" ]]; then
    echo "authenticode-sign.sh: cannot read $file" >&2
    exit 1
  fi
done

if [[ "${1:-}" == --check ]]; then
  echo "$signing"
  exit 0
fi
if (($# != 2)); then
  echo "usage: authenticode-sign.sh --check | IN OUT" >&2
  exit 1
fi
if [[ "$signing" == none ]]; then
  echo "authenticode-sign.sh: no certificate given (CORVATA_SIGN_PKCS12, or CORVATA_SIGN_CERT" \
       "and CORVATA_SIGN_KEY)" >&2
  exit 1
fi
if ! command -v osslsigncode >/dev/null 2>&1; then
  echo "authenticode-sign.sh: osslsigncode is needed (apt-get install osslsigncode)" >&2
  exit 1
fi

in=$1
out=$2
args=(sign -h sha256 -n corvata)
if [[ "$signing" == pkcs12 ]]; then
  args+=(-pkcs12 "$CORVATA_SIGN_PKCS12")
else
  args+=(-certs "$CORVATA_SIGN_CERT" -key "$CORVATA_SIGN_KEY")
fi
[[ -n "${CORVATA_SIGN_TIMESTAMP:-}" ]] && args+=(-ts "$CORVATA_SIGN_TIMESTAMP")
status=0
if [[ -n "${CORVATA_SIGN_PASSWORD_FILE:-}" ]]; then
  osslsigncode "${args[@]}" -readpass "$CORVATA_SIGN_PASSWORD_FILE" -in "$in" -out "$out" \
    >/dev/null || status=$?
elif [[ -n "${CORVATA_SIGN_PASSWORD+set}" ]]; then
  printf '%s' "$CORVATA_SIGN_PASSWORD" |
    osslsigncode "${args[@]}" -readpass - -in "$in" -out "$out" >/dev/null || status=$?
else
  osslsigncode "${args[@]}" -in "$in" -out "$out" >/dev/null || status=$?
fi
if ((status != 0)); then
  rm -f "$out"
  echo "authenticode-sign.sh: osslsigncode could not sign $(basename "$in")" >&2
  exit 1
fi
echo "authenticode-sign.sh: signed $(basename "$in")"
