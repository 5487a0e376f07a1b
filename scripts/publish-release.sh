#!/usr/bin/env bash
# Publishes a release into an update feed (docs/UPDATE-FEED.md): makes the
# release archive of the build (or takes a given one), signs it with the
# Ed25519 private key and adds its <item> at the top of the feed, which is made
# when it does not exist yet. Uploading the archive and the feed is left to the
# caller.
#
#   bash scripts/publish-release.sh --key KEY.pem --feed FEED.xml --base-url URL [options]
#
#   --key FILE              the release key (PEM, Ed25519), never published
#   --feed FILE             the feed to add the release to
#   --base-url URL          where the archive will be served from: its address
#                           is URL/<archive's name>
#   --archive FILE          a release archive zarn-<version>-linux-x86_64.tar.xz;
#                           without it, the build's archive is made (target
#                           zarn-release-archive in $ZARN_BUILD_DIR, default build/)
#   --version VERSION       the release's version; by default the archive's
#                           (its name), or the build's
#   --display-version TEXT  the version shown to the user (default: the version)
#   --notes FILE            the release notes in Markdown (default:
#                           Zarn/Releases/Notes/<version>.md)
#   --page URL              the release's web page (default:
#                           <the build's ZARN_WEBSITE_URL>/releases/<version>)
#
# Prints the feed's new item on standard output.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"

fail() { echo "publish-release: $*" >&2; exit 1; }

key="" feed="" base_url="" archive="" version="" display_version="" notes="" page=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case $1 in
    --key) key=$2 ;;
    --feed) feed=$2 ;;
    --base-url) base_url=${2%/} ;;
    --archive) archive=$2 ;;
    --version) version=$2 ;;
    --display-version) display_version=$2 ;;
    --notes) notes=$2 ;;
    --page) page=$2 ;;
    *) fail "unknown option $1" ;;
  esac
  shift 2
done
[ -n "$key" ] && [ -n "$feed" ] && [ -n "$base_url" ] || fail "--key, --feed and --base-url are needed"
[ -r "$key" ] || fail "cannot read the key $key"

# The value a build was configured with (empty when none).
build_setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null || true; }

# The raw public key in base64, as the build setting ZARN_UPDATE_PUBLIC_KEY
# wants it: the last 32 bytes of the DER form, whose first 12 name Ed25519.
der=$(openssl pkey -in "$key" -pubout -outform DER 2>/dev/null | od -An -v -tx1 | tr -d ' \n') ||
  fail "$key is not a private key"
[ "${der:0:24}" = 302a300506032b6570032100 ] && [ ${#der} -eq 88 ] || fail "$key is not an Ed25519 key"
public_key=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0)

archive_pattern='^zarn-(.+)-linux-x86_64\.tar\.xz$'
if [ -z "$archive" ]; then
  [ -f "$build/CMakeCache.txt" ] || fail "no build in $build: configure it first (bash scripts/build.sh zarn)"
  built_key=$(build_setting ZARN_UPDATE_PUBLIC_KEY)
  # Installed builds verify their updates with this setting: a release signed
  # with another key could never be updated by this one, nor this one by it.
  if [ -z "$built_key" ]; then
    echo "publish-release: warning: the build has no ZARN_UPDATE_PUBLIC_KEY, so this release will not update itself" >&2
  elif [ "$built_key" != "$public_key" ]; then
    fail "the build's ZARN_UPDATE_PUBLIC_KEY is not the public half of $key"
  fi
  cmake --build "$build" --target zarn-release-archive >&2
  built_version=$(build_setting CMAKE_PROJECT_VERSION)
  [ -z "$version" ] || [ "$version" = "$built_version" ] || fail "the build is version $built_version, not $version"
  version=$built_version
  archive="$build/release/zarn-$version-linux-x86_64.tar.xz"
fi
[ -f "$archive" ] || fail "no archive at $archive"
name=$(basename "$archive")
if [ -z "$version" ]; then
  [[ "$name" =~ $archive_pattern ]] || fail "$name is not named zarn-<version>-linux-x86_64.tar.xz: give --version"
  version=${BASH_REMATCH[1]}
fi
[[ "$version" =~ ^[0-9]+(\.[0-9]+)*(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] || fail "$version is not a version"
[ -n "$display_version" ] || display_version=$version
[ -n "$notes" ] || notes="$root/Zarn/Releases/Notes/$version.md"
[ -r "$notes" ] || fail "no release notes at $notes"
if [ -z "$page" ]; then
  website=${ZARN_WEBSITE_URL:-$(build_setting ZARN_WEBSITE_URL)}
  page="${website:-https://zarn.example}/releases/$version"
fi

length=$(stat -c %s "$archive")
[ "$length" -gt 0 ] || fail "$archive is empty"
# The updater installs an archive only when the version inside it is the
# item's: its top folder and the version line of its manifest.
manifest="zarn-$version-linux-x86_64/share/zarn/installation"
archived_version=$( (tar -xJOf "$archive" "$manifest" 2>/dev/null || true) | sed -n '2s/^version //p')
[ "$archived_version" = "$version" ] || fail "$archive does not hold release $version (no $manifest naming it)"
signature_file=$(mktemp)
trap 'rm -f "$signature_file" "${new_feed:-}"' EXIT
openssl pkeyutl -sign -rawin -inkey "$key" -in "$archive" -out "$signature_file"
# Signed with the key checked above; checked once more, as the updater will.
openssl pkeyutl -verify -rawin -inkey "$key" -in "$archive" -sigfile "$signature_file" >/dev/null ||
  fail "the signature of $archive does not verify"
signature=$(base64 -w0 "$signature_file")

# (Quoted replacements: bash 5.2 reads a bare "&" there as the matched text.)
xml_escaped() {
  local text=${1//&/'&amp;'}
  text=${text//</'&lt;'}
  text=${text//>/'&gt;'}
  printf '%s' "${text//\"/'&quot;'}"
}
if [ -f "$feed" ]; then
  grep -q '</channel>' "$feed" || fail "$feed is not a feed this script can add to (no </channel>)"
  ! grep -qF "<zarn:version>$(xml_escaped "$version")</zarn:version>" "$feed" || fail "$feed already has version $version"
fi

# CDATA cannot hold "]]>": such a run is split over two sections.
release_notes=$(cat "$notes")
release_notes=${release_notes//']]>'/']]]]><![CDATA[>'}
item=$(cat <<EOF
    <item>
      <title>Zarn $(xml_escaped "$display_version")</title>
      <link>$(xml_escaped "$page")</link>
      <pubDate>$(LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S +0000')</pubDate>
      <zarn:version>$(xml_escaped "$version")</zarn:version>
      <zarn:displayVersion>$(xml_escaped "$display_version")</zarn:displayVersion>
      <zarn:releaseNotes><![CDATA[
$release_notes
]]></zarn:releaseNotes>
      <enclosure url="$(xml_escaped "$base_url/$name")"
                 length="$length"
                 type="application/x-xz"
                 zarn:ed25519Signature="$signature"/>
    </item>
EOF
)

new_feed=$(mktemp "$(dirname "$feed")/.$(basename "$feed").XXXXXX")
if [ -f "$feed" ]; then
  # The newest release comes first: before the feed's first item.
  ITEM=$item awk '
    !done && (/^[[:space:]]*<item[[:space:]>]/ || /<\/channel>/) { print ENVIRON["ITEM"]; done = 1 }
    { print }
  ' "$feed" >"$new_feed"
else
  website=${ZARN_WEBSITE_URL:-$(build_setting ZARN_WEBSITE_URL)}
  cat >"$new_feed" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:zarn="https://zarn.tavelorn.invalid/xml/update/1">
  <channel>
    <title>Zarn</title>
    <link>$(xml_escaped "${website:-https://zarn.example}")</link>
    <description>Releases of Zarn for Linux</description>
$item
  </channel>
</rss>
EOF
fi
chmod 644 "$new_feed"
mv "$new_feed" "$feed"
new_feed=""
printf '%s\n' "$item"
echo "publish-release: added $version to $feed; upload $archive to $base_url/$name" >&2
echo "publish-release: the builds that take this update need -DZARN_UPDATE_PUBLIC_KEY=$public_key" >&2
