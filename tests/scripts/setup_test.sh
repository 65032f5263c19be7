#!/usr/bin/env bash
# scripts/setup with stand-ins for dpkg-query, apt-get and sudo, on which nothing is
# installed: the game's set-up asks for the game's packages and none of the tests',
# `--tests` asks for both, a slow installation is reported while it runs, and a failed
# one ends the set-up with apt's last lines.
#   setup_test.sh <scripts/setup> <scratch directory>
set -euo pipefail
setup="$1" scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/root/scripts"
cp "$setup" "$scratch/root/scripts/setup"  # the fonts go below its root, not the repository's
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$scratch/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
# Each install writes its package names to installed.txt; it takes 3 s, with apt's
# status lines as it goes, and fails when FAIL_INSTALL is set.
cat >"$scratch/bin/apt-get" <<STUB
#!/bin/bash
[ "\$1" = update ] && { sleep 1; exit 0; }
for arg in "\$@"; do case "\$arg" in -*|install|APT::*) ;; *) echo "\$arg" ;; esac; done >"$scratch/installed.txt"
for p in 10 40 70; do echo "pmstatus:libfoo:\$p.5:Unpacking libfoo (amd64)"; sleep 1; done
[ -n "\${FAIL_INSTALL:-}" ] && { echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"; exit 100; }
exit 0
STUB
chmod +x "$scratch/bin/"*

run() { PATH="$scratch/bin:$PATH" TOLLVANE_SETUP_TICK=1 bash "$scratch/root/scripts/setup" "$@" 2>&1; }

out="$(run)" || fail "the game's set-up failed: $out"
installed="$(cat "$scratch/installed.txt")"
for p in libglfw3-dev libopenal-dev xvfb fonts-lato build-essential; do
  grep -qx "$p" <<<"$installed" || fail "the game's set-up does not install $p"
done
for p in libgtest-dev googletest libbenchmark-dev clang libclang-rt-14-dev lld xdotool; do
  grep -qx "$p" <<<"$installed" && fail "the game's set-up installs $p, which only the tests need"
done
[ "$(grep -c '^setup: still downloading and installing' <<<"$out")" -ge 2 ] ||
  fail "no report while the packages install: $out"
grep -Eq 'still downloading and installing the packages: .*\((10|40|70)%, Unpacking libfoo \(amd64\)\)' <<<"$out" ||
  fail "the report does not say how far apt is: $out"
[ -f "$scratch/root/resources/fonts/Lato-Regular.ttf" ] || fail "the fonts were not copied"

run --tests >/dev/null || fail "the tests' set-up failed"
installed="$(cat "$scratch/installed.txt")"
for p in libglfw3-dev xvfb libgtest-dev libbenchmark-dev clang libclang-rt-14-dev lld xdotool; do
  grep -qx "$p" <<<"$installed" || fail "the tests' set-up does not install $p"
done

if out="$(FAIL_INSTALL=1 run)"; then fail "a failed installation did not fail the set-up"; fi
grep -q 'returned an error code' <<<"$out" || fail "a failed installation does not show apt's lines: $out"
grep -q '^pmstatus' <<<"$out" && fail "apt's status lines were shown: $out"

rm -rf "$scratch"
[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
