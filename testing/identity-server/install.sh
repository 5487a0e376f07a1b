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

# oidc-provider 9 needs URL.parse, which Node.js has from 20.18 on.
new_enough() { "$1" -e 'process.exit(typeof URL.parse === "function" ? 0 : 1)' 2>/dev/null; }

# Debian 12's own Node.js is 18: then a pinned Node.js 20 from the registry
# (checked against the lockfile's integrity) runs the service. The tests'
# build picks it up from runtime/node_modules/.bin.
if ! new_enough node; then
  install_locked "$dir/runtime"
  runtime="$dir/runtime/node_modules/.bin"
  if ! new_enough "$runtime/node"; then
    echo "The identity service needs Node.js 20.18 or later; this is $(node --version)," \
         "and no Node.js for $(uname -m) came with runtime/package-lock.json" >&2
    exit 1
  fi
  export PATH="$runtime:$PATH"
fi
install_locked "$dir"
