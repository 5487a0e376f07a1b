#!/usr/bin/env bash
# Installs the identity service's npm packages from its lockfile with `npm ci`,
# unless node_modules already holds exactly that lockfile's packages, so that
# a machine without the registry can still run the tests once installed.
set -euo pipefail
# oidc-provider 9 needs URL.parse, which Node.js has from 20.18 on.
if ! node -e 'process.exit(typeof URL.parse === "function" ? 0 : 1)'; then
  echo "The identity service needs Node.js 20.18 or later; this is $(node --version)" >&2
  exit 1
fi
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stamp="$dir/node_modules/.installed-lock.sha256"
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi
npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp"
