# Sourced by the real-pair tests: fetching release files once per machine,
# pinning them, and skipping where they cannot be had.
#
# Files are kept in /tmp/welpor-real-pairs, so that a machine downloads each
# once; each is put there whole by a rename within that folder, so runs at the
# same time need no lock and never see half a file. Where a download fails (no
# network, a registry that no longer serves the version, package lists that
# do not know it) the test is skipped with status 77, never failed: the tool is
# not at fault. A file that arrives but is not the one pinned is a failure.

skip() {
  echo "SKIPPED: $*"
  exit 77
}

now() { date +%s.%N; }
seconds_since() { awk -v start="$1" -v end="$(now)" 'BEGIN { printf "%.2f s", end - start }'; }

# Empties the work folder WORK and chooses the cache. Another user's folder
# could hold any file under a package's name: then the files are fetched anew
# into the work folder.
prepare_work() {
  work=$1
  cache=/tmp/welpor-real-pairs
  mkdir -p "$cache" 2>/dev/null || true
  if [ ! -d "$cache" ] || [ -L "$cache" ] || [ ! -O "$cache" ] || [ ! -w "$cache" ]; then
    cache=$work/downloads
  fi
  rm -rf "$work"
  mkdir -p "$work" "$cache"
}

# keep NAME COMMAND...: where the cache has no NAME yet, runs COMMAND in a
# fresh folder of the cache, where it must leave exactly one file, which
# becomes NAME. Fails, keeping nothing and showing COMMAND's output on
# standard error, where COMMAND fails.
keep() {
  local name=$1
  shift
  [ -f "$cache/$name" ] && return 0
  local part files
  part=$(mktemp -d "$cache/.download.XXXXXX")
  if ! (cd "$part" && "$@") >"$part/.log" 2>&1; then
    sed "s/^/  $1: /" "$part/.log" >&2
    rm -rf "$part"
    return 1
  fi
  files=("$part"/*)
  if [ ${#files[@]} -ne 1 ] || [ ! -f "${files[0]}" ]; then
    echo "  $1 left ${#files[@]} files, not one" >&2
    rm -rf "$part"
    return 1
  fi
  mv -f "${files[0]}" "$cache/$name"
  rm -rf "$part"
}

# fetch_deb PACKAGE VERSION: sets `fetched` to the Debian package of that
# version (amd64) in the cache, or skips.
fetch_deb() {
  if ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
    skip "apt-get and dpkg-deb are needed to fetch the packages"
  fi
  fetched=$cache/$1_$2_amd64.deb
  keep "${fetched##*/}" apt-get download "$1:amd64=$2" ||
    skip "apt-get cannot download $1 $2 (no network, or its package lists do not know that version: apt-get update)"
}

# fetch_npm PACKAGE VERSION: sets `fetched` to the npm tarball of that version
# (PACKAGE as @scope/name) in the cache, or skips.
fetch_npm() {
  if ! command -v curl >/dev/null || ! command -v tar >/dev/null; then
    skip "curl and tar are needed to fetch the npm packages"
  fi
  local base=${1##*/}
  fetched=$cache/npm_${1//\//_}_$2.tgz
  keep "${fetched##*/}" curl -sSfL --retry 2 -o "$base-$2.tgz" "https://registry.npmjs.org/$1/-/$base-$2.tgz" ||
    skip "the npm registry does not serve $1 $2 (no network, or the version is gone)"
}

# unpack ARCHIVE MEMBER COPY: copies the file MEMBER of the .deb or .tgz
# ARCHIVE to COPY.
unpack() {
  local root
  root=$(mktemp -d "$work/.unpack.XXXXXX")
  case $1 in
    *.deb) dpkg-deb -x "$1" "$root" ;;
    *) tar -xzf "$1" -C "$root" ;;
  esac
  cp "$root/$2" "$3"
  rm -rf "$root"
}

# pinned FILE SHA256 WHERE: fails the test where FILE is not the file pinned;
# WHERE says what it was taken from.
pinned() {
  local digest
  digest=$(sha256sum "$1" | cut -d' ' -f1)
  if [ "$digest" != "$2" ]; then
    echo "FAILED: $1 (from $3) has SHA-256 $digest, not the pinned $2"
    exit 1
  fi
}
