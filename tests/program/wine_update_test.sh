#!/usr/bin/env bash
# The program's update of itself under Wine, end to end on the real file system calls: the
# development launcher as "Baulotse.exe" 1.0.0 in a folder of its own, a loopback template
# server whose signed manifest offers a newer release (the same program with a few bytes
# appended, so that it differs and still runs), and the stand-in browser and user of
# wine_program_test.sh.
#
#   wine_update_test.sh BAULOTSE_DEV_EXE DESKTOP_STANDIN_EXE WORK_DIR
#
# 1. /api/update puts the offered bytes under the program's name, a new process opens its
#    own new address through the shell and answers there, the old one has ended, and the
#    set-aside program is gone once the new one has started.
# 2. A manifest whose program digest does not match leaves the program file untouched and
#    answers the download error.
set -uo pipefail

if (($# != 3)); then
  echo "usage: $0 BAULOTSE_DEV_EXE DESKTOP_STANDIN_EXE WORK_DIR" >&2
  exit 2
fi
dev=$1
standin=$2
work=$3

source "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
record=$work/address.txt

rm -rf "$work"
mkdir -p "$work/app" "$work/server"
server_pid=
cleanup() {
  stop_wine
  [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null
}
trap cleanup EXIT
fresh_prefix "$work" "$standin" "$record" || exit 1
log=$appdata/Baulotse/baulotse.log

# ---- the operator: key pair, release, signed manifest, loopback server ---------------------
openssl genpkey -algorithm ed25519 -out "$work/operator.pem" 2>/dev/null ||
  { echo "openssl cannot make an Ed25519 key" >&2; exit 1; }
public_key=$(openssl pkey -in "$work/operator.pem" -pubout -outform DER | tail -c 32 | base64 -w0)

program=$work/app/Baulotse.exe
cp "$dev" "$program"
release=$work/server/Baulotse-1.1.0.exe
{ cat "$dev"; printf 'a few bytes more'; } >"$release"

# publish VERSION DIGEST: a signed manifest offering the release as VERSION with DIGEST.
publish() {
  local document
  document="{\"schema\":1,\"published\":\"2026-12-01T10:00:00Z\",\"domain\":\"apps.example.de\""
  document+=",\"template\":{\"version\":\"1.2.0\",\"file\":\"vorlage-1.2.0.zip\",\"sha256\":\"$(printf 'b%.0s' {1..64})\",\"size\":10}"
  document+=",\"app\":{\"version\":\"$1\",\"file\":\"Baulotse-1.1.0.exe\",\"sha256\":\"$2\",\"size\":$(stat -c %s "$release")}}"
  printf '%s' "$document" >"$work/document.json"
  openssl pkeyutl -sign -inkey "$work/operator.pem" -rawin -in "$work/document.json" \
    -out "$work/signature.bin" || return 1
  printf '{"payload":"%s","signature":"%s"}' "$(base64 -w0 "$work/document.json")" \
    "$(base64 -w0 "$work/signature.bin")" >"$work/server/manifest.json"
}
publish 1.1.0 "$(sha256sum "$release" | cut -d' ' -f1)" || { echo "could not sign" >&2; exit 1; }

python3 -u - "$work/server" >"$work/server.port" 2>"$work/server.log" <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1])
server.serve_forever()
PY
server_pid=$!
for ((i = 0; i < 100; i++)); do
  [[ ! -s $work/server.port ]] || break
  sleep 0.1
done
export BAULOTSE_DEV_TEMPLATE_URL="http://127.0.0.1:$(cat "$work/server.port")/"
export BAULOTSE_DEV_PUBLIC_KEY=$public_key

# address N: waits for the Nth address handed to the browser; sets port and token.
address() {
  local url
  for ((i = 0; i < 1800; i++)); do
    [[ -f $record ]] && (($(wc -l <"$record") >= $1)) && break
    sleep 0.1
  done
  url=$(sed -n "$1p" "$record" 2>/dev/null | tr -d '\r')
  if [[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]]; then
    port=${BASH_REMATCH[1]}
    token=${BASH_REMATCH[2]}
    return 0
  fi
  port=0
  token=none
  return 1
}

# call METHOD PATH: status of an API call with the token; the body in $work/body.
call() {
  curl -s --max-time 120 -o "$work/body" -w '%{http_code}' -X "$1" \
    -H "X-Baulotse-Token: $token" "http://127.0.0.1:$port$2"
}

# expect_update NAME STATUS BODY: POST /api/update answers exactly STATUS and BODY.
expect_update() {
  local got
  got=$(call POST /api/update)
  if [[ $got == "$2" && $(cat "$work/body") == "$3" ]]; then
    pass "$1"
  else
    fail "$1: status $got, body $(head -c 300 "$work/body")"
  fi
}

# ---- 1. the update ------------------------------------------------------------------------
# Each start tells the user that the app-window runtime is missing: two starts, two boxes.
"$wine" "$standin" boxes "$work/boxes.txt" 2 </dev/null >"$work/boxes.out" 2>&1 &
"$wine" "$program" </dev/null >"$work/program-1.out" 2>&1 &
first=$!

address 1 && pass "the program opened its address" || fail "no address: $(cat "$record" 2>/dev/null)"
first_port=$port
got=$(call GET /api/template)
grep -q '"app_update":"1.1.0"' "$work/body" && pass "the newer release is offered" ||
  fail "template: status $got, body $(head -c 300 "$work/body")"

expect_update "the update answers that the program restarts" 200 \
  '{"data":"Der Baulotse wird neu gestartet …"}'
cmp -s "$program" "$release" && pass "the program file holds the offered bytes" ||
  fail "the program file differs from the offered release"

if address 2 && ((port != first_port)); then
  pass "a new process opened a new address through the shell"
else
  fail "no second address: $(cat "$record" 2>/dev/null)"
fi
got=$(call GET /api/ping)
[[ $got == 200 ]] && pass "the new process answers" || fail "new process: status $got"

for ((i = 0; i < 300; i++)); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$first" 2>/dev/null && fail "the old process is still running" || pass "the old process has ended"

for ((i = 0; i < 300; i++)); do
  [[ -e $program.old ]] || break
  sleep 0.1
done
[[ ! -e $program.old ]] && pass "the set-aside program is gone after the new start" ||
  fail "the set-aside program is still there"
grep -q ' program updated from 1.0.0 to 1.1.0, restarting$' "$log" && pass "the log records it" ||
  fail "log: $(cat "$log")"
if grep -q 'token\|127\.0\.0\.1' "$log"; then fail "an address reached the log: $(cat "$log")"; fi

# ---- 2. a release whose digest does not match ---------------------------------------------
publish 1.2.0 "$(printf '0%.0s' {1..64})" || { echo "could not sign" >&2; exit 1; }
expect_update "a wrong digest answers the download error" 400 \
  '{"error":"Die heruntergeladene Vorlage ist beschädigt oder wurde verändert. Bitte später erneut versuchen."}'
cmp -s "$program" "$release" && pass "the program file is untouched" ||
  fail "the program file changed"
leftovers=$(ls "$work/app")
[[ $leftovers == Baulotse.exe ]] && pass "nothing else in the program's folder" ||
  fail "the program's folder holds: $leftovers"

if ((failures > 0)); then
  echo "$failures check(s) failed; the prefix and records are in $work" >&2
  exit 1
fi
cleanup
trap - EXIT
rm -rf "$work"
echo "all checks passed"
