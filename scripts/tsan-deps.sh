#!/usr/bin/env bash
# Builds oneTBB with ThreadSanitizer for the tsan configuration of build.sh,
# from the Debian source package of the TBB that is installed (Embree was
# built against that one), into a cache folder outside the checkout. Does
# nothing when that build is there for the installed version. Prints the
# folder on standard output; everything else goes to standard error.
set -euo pipefail
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vantrel"
prefix="$cache/tbb-tsan"
binary=libtbb-dev
source_package="$(dpkg-query -W -f='${source:Package}' "$binary")"
version="$(dpkg-query -W -f='${source:Version}' "$binary")"
if [ "$(cat "$prefix/debian-version" 2>/dev/null)" = "$version" ]; then
  echo "$prefix"
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# apt-get source needs a deb-src entry for this release. Where none is
# configured, one file is added with the sites, suites and components of the
# release's binary entries; it is written only then, so a second run changes
# nothing.
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
sources_configured() {
  apt-get indextargets --no-release-info --format '$(RELEASE)' 'Created-By: Sources' | grep -qx "$codename"
}
if ! sources_configured; then
  entries="$(apt-get indextargets --no-release-info --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk -v c="$codename" '$2 == c || $2 == c "-updates" || $2 == c "-security"' | sort -u)"
  [ -n "$entries" ] || { echo "tsan-deps: no Debian $codename entry in the apt sources" >&2; exit 1; }
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  file=/etc/apt/sources.list.d/vantrel-deb-src.sources
  echo "Adding $file" >&2
  while read -r site; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$site" \
      "$(awk -v s="$site" '$1 == s {print $2}' <<<"$entries" | sort -u | tr '\n' ' ' | sed 's/ $//')" \
      "$(awk -v s="$site" '$1 == s {print $3}' <<<"$entries" | sort -u | tr '\n' ' ' | sed 's/ $//')"
    [ -f "$keyring" ] && printf 'Signed-By: %s\n' "$keyring"
    echo
  done < <(cut -d' ' -f1 <<<"$entries" | sort -u) | $sudo tee "$file" >/dev/null
fi
if ! apt-get source --print-uris "$source_package=$version" >/dev/null 2>&1; then
  $sudo apt-get update -q >&2
fi

mkdir -p "$cache"
work="$(mktemp -d "$cache/tbb-tsan.build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "Building $source_package $version with ThreadSanitizer into $prefix" >&2
(cd "$work" && apt-get source -q "$source_package=$version") >&2
src="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTBB_SANITIZE=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DTBB_STRICT=OFF \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB4PY_BUILD=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >&2
cmake --build "$work/build" --parallel >&2
# The version file, written last, marks a complete installation.
rm -rf "$prefix"
cmake --install "$work/build" >&2
echo "$version" >"$prefix/debian-version"
echo "$prefix"
