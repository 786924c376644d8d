#!/bin/sh
# Signs in with an e-mail code against the stand-in backend, then restores
# the session in a second process. Run inside tests/platform/with-keyring.sh.
#   account_check.sh FAKE_BACKEND_PROGRAM ACCOUNT_CHECK_PROGRAM
set -eu
backend=$1
check=$2
url_file="$HOME/backend.url"
"$backend" >"$url_file" &
backend_pid=$!
trap 'kill "$backend_pid" 2>/dev/null || true; wait "$backend_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$url_file" ] && break
  sleep 0.05
done
QUILLMESH_BACKEND_URL=$(head -n 1 "$url_file")
QUILLMESH_BACKEND_KEY=test-publishable-key
QM_CHECK_TEST_CODES=1
export QUILLMESH_BACKEND_URL QUILLMESH_BACKEND_KEY QM_CHECK_TEST_CODES
"$check" sign-in ada@example.com
"$check" restore
"$check" restore
"$check" sign-out
if "$check" restore 2>/dev/null; then
  echo "account_check.sh: still signed in after signing out" >&2
  exit 1
fi
echo "account check passed"
