#!/usr/bin/env bash
# Installs the CommonMark example suite (the npm package "commonmark-spec",
# pinned by the lockfile) that the Markdown view's tests read. Tests read
# only its spec.txt; Node.js itself is not needed to run them.
set -euo pipefail
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
stamp="$dir/node_modules/.installed-lock.sha256"
[[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]] && exit 0
npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp"
