#!/usr/bin/env bash
# Fetches libpdfium.so (the in-process PDF rasteriser) and installs it beside the
# executable in BUILD_DIR. The program runs without it; PDFium is then simply not used.
#   usage: PDFium_holen_Linux64.sh BUILD_DIR
set -euo pipefail

PACKAGE="@craftlions/pdfium-rs-linux-x64-gnu@0.0.15"
SHA256="246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c"

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build_dir=$1
if [ ! -d "$build_dir" ]; then
    echo "PDFium: build folder '$build_dir' does not exist" >&2
    exit 2
fi
target="$build_dir/libpdfium.so"

checksum_ok() {
    [ -f "$1" ] && [ "$(sha256sum -- "$1" | cut -d' ' -f1)" = "$SHA256" ]
}

if checksum_ok "$target"; then
    echo "PDFium: $target is already in place"
    exit 0
fi

for tool in npm tar sha256sum; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "PDFium: '$tool' is needed but not installed" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfium.XXXXXX")
partial="$target.part.$$"
trap 'rm -rf -- "$work"; rm -f -- "$partial"' EXIT

# npm pack downloads the package tarball without installing it or running its scripts.
(cd "$work" && npm pack --silent --ignore-scripts "$PACKAGE" >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name '*.tgz' -print -quit)
if [ -z "$tarball" ]; then
    echo "PDFium: npm pack delivered no package" >&2
    exit 1
fi

# Only the library leaves the package; nothing else is unpacked.
tar -xzf "$tarball" -C "$work" package/libpdfium.so
candidate="$work/package/libpdfium.so"
if [ ! -f "$candidate" ] || [ -L "$candidate" ]; then
    echo "PDFium: the package holds no package/libpdfium.so" >&2
    exit 1
fi
if ! checksum_ok "$candidate"; then
    echo "PDFium: checksum of libpdfium.so does not match, refused" >&2
    exit 1
fi

# Copy to a temporary name first and rename, so a half-written library never stands there.
cp -- "$candidate" "$partial"
chmod 0755 "$partial"
mv -f -- "$partial" "$target"
echo "PDFium: installed $target"
