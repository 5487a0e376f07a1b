# The embedded default of the updater for a run of zarn: a feed of the local
# catalogue server, signed with a release key made for these runs; sourced by
# scripts/run.sh, never run on its own.
#
#   local_updates_wanted BUILD_DIR     true when neither the update feed nor its
#                                      key is configured
#   local_updates_prepare BUILD_DIR FOLDER
#                                      makes the release key FOLDER/update-key.pem
#                                      once (private: only the catalogue server
#                                      reads it, zarn gets the public half), and
#                                      the release archive of the running version
#                                      when the installed tree changed; with
#                                      ZARN_OFFER_UPDATE=ARCHIVE also offers that
#                                      archive, as the version its name says or
#                                      ZARN_OFFER_UPDATE_VERSION (and served with
#                                      a byte changed after signing with
#                                      ZARN_OFFER_UPDATE_TAMPERED=1). Sets
#                                      LOCAL_UPDATES_OPTIONS, the catalogue
#                                      server's options
#   local_updates_point_zarn URL       exports ZARN_UPDATE_FEED_URL (the feed of
#                                      the catalogue at URL) and ZARN_UPDATE_PUBLIC_KEY
#   local_updates_relaunched_zarn      prints the process id of a zarn that an
#                                      update started for this run (it has this
#                                      run's feed), or nothing

LOCAL_UPDATES_OPTIONS=()
LOCAL_UPDATES_PUBLIC_KEY=""

local_updates_wanted() {
  build_setting_unconfigured "$1" ZARN_UPDATE_FEED_URL && build_setting_unconfigured "$1" ZARN_UPDATE_PUBLIC_KEY
}

# Prints the archive of the running version. Made again only when what
# `cmake --install` installs has changed since it was made: a copy of the
# installed tree in the build folder is brought up to date (cmake copies only
# what changed) and compared by content, which is quick; packing takes seconds.
local_update_archive() {
  local build=$1 version stage fingerprint kept archive
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  archive="$build/release/zarn-$version-linux-x86_64.tar.xz"
  stage="$build/release/installed-for-run"
  # Runs in a command substitution, where a failed command would not stop it.
  cmake --install "$build" --prefix "$stage" >/dev/null || return 1
  # The desktop database is written anew by every installation.
  fingerprint=$(cd "$stage" && find . -type f ! -name mimeinfo.cache -print0 | sort -z | xargs -0 sha256sum | sha256sum)
  kept=$(cat "$stage.fingerprint" 2>/dev/null || true)
  if [ ! -f "$archive" ] || [ "$kept" != "$fingerprint" ]; then
    echo "Making the release archive of this build for the local update feed" >&2
    cmake --build "$build" --target zarn-release-archive >/dev/null || return 1
    echo "$fingerprint" >"$stage.fingerprint"
  fi
  echo "$version=$archive"
}

local_updates_prepare() {
  local build=$1 folder=$2 root key=$2/update-key.pem
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ ! -s "$key" ]; then
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$key.new" 2>/dev/null && mv "$key.new" "$key")
  fi
  chmod 600 "$key"
  LOCAL_UPDATES_PUBLIC_KEY=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0)
  local running
  running=$(local_update_archive "$build")
  LOCAL_UPDATES_OPTIONS=(--update-key "$key" --update-notes "$root/Zarn/Releases/Notes" --update-release "$running")
  [ -n "${ZARN_OFFER_UPDATE:-}" ] || return 0
  local offered version=${ZARN_OFFER_UPDATE_VERSION:-}
  if [ ! -f "$ZARN_OFFER_UPDATE" ]; then
    echo "ZARN_OFFER_UPDATE: no archive at $ZARN_OFFER_UPDATE" >&2
    return 1
  fi
  offered=$(realpath "$ZARN_OFFER_UPDATE")
  if [ -z "$version" ]; then
    [[ "$(basename "$offered")" =~ ^zarn-(.+)-linux-x86_64\.tar\.xz$ ]] || {
      echo "ZARN_OFFER_UPDATE: $offered is not named zarn-<version>-linux-x86_64.tar.xz; set ZARN_OFFER_UPDATE_VERSION" >&2
      return 1
    }
    version=${BASH_REMATCH[1]}
  fi
  LOCAL_UPDATES_OPTIONS+=(--update-release "$version=$offered")
  echo "The local update feed offers $offered as version $version" >&2
  if [ -n "${ZARN_OFFER_UPDATE_TAMPERED:-}" ]; then
    LOCAL_UPDATES_OPTIONS+=(--update-tampered "$version")
    echo "... changed after it was signed: zarn must refuse it" >&2
  fi
}

local_updates_point_zarn() {
  export ZARN_UPDATE_FEED_URL="$1/updates/feed.xml" ZARN_UPDATE_PUBLIC_KEY=$LOCAL_UPDATES_PUBLIC_KEY
  echo "Local update feed: $ZARN_UPDATE_FEED_URL" >&2
}

local_updates_relaunched_zarn() {
  local pid
  for pid in $(pgrep -u "$(id -u)" -x zarn); do
    if grep -qzxF "ZARN_UPDATE_FEED_URL=$ZARN_UPDATE_FEED_URL" "/proc/$pid/environ" 2>/dev/null; then
      echo "$pid"
      return
    fi
  done
}
