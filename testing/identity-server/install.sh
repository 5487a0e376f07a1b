#!/usr/bin/env bash
# Installs the identity service's npm packages from its lockfile with `npm ci`,
# unless node_modules already holds exactly that lockfile's packages, so that
# a machine without the registry can still run the tests once installed.
set -euo pipefail
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Runs `npm ci` in $1 unless its node_modules was installed from the same lockfile.
install_locked() {
  local stamp="$1/node_modules/.installed-lock.sha256" want
  want=$(sha256sum "$1/package-lock.json" | cut -d' ' -f1)
  [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]] && return 0
  npm ci --prefix "$1" --no-audit --no-fund --loglevel=error
  echo "$want" >"$stamp"
}

# oidc-provider 9 supports the long-term releases from Node.js 22 ("Jod") on
# and warns on any other runtime; the same check as its own.
new_enough() {
  "$1" -e 'const lts = process.release.lts; process.exit(typeof lts === "string" && lts.charCodeAt(0) >= "Jod".charCodeAt(0) ? 0 : 1)' 2>/dev/null
}

# Debian 12's own Node.js is 18 and Debian 13's 20: then a pinned Node.js 22
# LTS from the registry (checked against the lockfile's integrity) runs the
# service. The tests' build and the run command pick it up from
# runtime/node_modules/.bin.
if ! new_enough node; then
  install_locked "$dir/runtime"
  runtime="$dir/runtime/node_modules/.bin"
  package="$dir/runtime/node_modules/node-linux-$(node -p process.arch)"
  # npm 9 (Debian's own, on 12 and 13) installs this machine's package but not
  # its .bin/node: cleaning up after the other architecture's package, an
  # optional dependency it skips, removes the link of the same name. Link it
  # as a later npm does.
  if [[ ! -e "$runtime/node" && -x "$package/bin/node" ]]; then
    mkdir -p "$runtime"
    ln -sfn "../$(basename "$package")/bin/node" "$runtime/node"
  fi
  if ! new_enough "$runtime/node"; then
    # npm ci passes over an optional package it could not fetch, silently and
    # with success: try again next time.
    rm -f "$dir/runtime/node_modules/.installed-lock.sha256"
    echo "The identity service needs a Node.js 22 or later long-term release; this is $(node --version)," \
         "and npm installed no Node.js for $(uname -m) from runtime/package-lock.json" \
         "(npm ci --prefix $dir/runtime --loglevel=verbose tells why)" >&2
    exit 1
  fi
  export PATH="$runtime:$PATH"
fi
install_locked "$dir"
