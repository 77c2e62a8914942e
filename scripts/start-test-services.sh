#!/usr/bin/env bash
# Starts the print services the tests need and sets up the test queues. Idempotent.
#   scripts/start-test-services.sh BUILD_DIR
# Queues (all cups-pdf, each writing its PDFs to BUILD_DIR/cups-pdf/<queue>):
#   Velmora-PDF         margin-free, the default printer
#   Velmora-PDF-2       margin-free
#   Velmora-PDF-Margin  declares 12 pt unprintable at the left edge
#   Velmora-PDF-Plus90  declares 36 pt unprintable at the bottom edge and 12 pt at the top,
#                       and turns a landscape page counter-clockwise onto the paper
#   Velmora-PDF-Minus90 the same paper margins, but turns a landscape page clockwise
#   Velmora-PDF-Fit     margin-free, with defaults of its own that fit, mirror, turn, move
#                       and multiply every page: two pages per sheet, two copies and more
#   Velmora-PDF-Fill    margin-free, with defaults that fill the sheet, print even pages
#                       only, turn to landscape and put four pages on a sheet
set -euo pipefail

build_dir=$(realpath -m "${1:-build}")
out_root="$build_dir/cups-pdf"
mkdir -p "$out_root"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

cups_running() { lpstat -r 2>/dev/null | grep -q 'is running'; }

if ! cups_running; then
  $SUDO /usr/sbin/cupsd
  for _ in $(seq 1 100); do
    cups_running && break
    sleep 0.1
  done
  if ! cups_running; then
    echo "cupsd did not start" >&2
    exit 1
  fi
fi

ppd_src=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
margin_ppd="$build_dir/CUPS-PDF_margin.ppd"
# Same printer, but every *ImageableArea starts 12 pt in from the left edge.
awk '/^\*ImageableArea / { match($0, /"[^"]*"/); split(substr($0, RSTART + 1, RLENGTH - 2), v, " ");
       if (v[1] + 0 < 12) v[1] = 12;
       sub(/"[^"]*"/, "\"" v[1] " " v[2] " " v[3] " " v[4] "\"") } { print }' "$ppd_src" > "$margin_ppd"

# Same printer, every *ImageableArea 36 pt up from the bottom edge and 12 pt down from the
# top (the source's areas cover the whole paper), and landscape pages turned as asked.
turn_ppd() {
  local turn=$1 out=$2
  awk -v turn="$turn" '/^\*LandscapeOrientation:/ { print "*LandscapeOrientation: " turn; next }
       /^\*ImageableArea / { match($0, /"[^"]*"/); split(substr($0, RSTART + 1, RLENGTH - 2), v, " ");
         if (v[2] + 0 < 36) v[2] = 36;
         v[4] = v[4] - 12;
         sub(/"[^"]*"/, "\"" v[1] " " v[2] " " v[3] " " v[4] "\"") } { print }' "$ppd_src" > "$out"
  grep -q "^\*LandscapeOrientation: $turn\$" "$out" || { echo "no *LandscapeOrientation in $ppd_src" >&2; exit 1; }
}
plus90_ppd="$build_dir/CUPS-PDF_plus90.ppd"
minus90_ppd="$build_dir/CUPS-PDF_minus90.ppd"
turn_ppd Plus90 "$plus90_ppd"
turn_ppd Minus90 "$minus90_ppd"

add_queue() {
  local name=$1 ppd=$2
  shift 2
  local out="$out_root/$name"
  mkdir -p "$out"
  chmod 0777 "$out"
  # cups-pdf reads /etc/cups/cups-pdf-<name>.conf for the device cups-pdf:/<name>.
  $SUDO tee "/etc/cups/cups-pdf-$name.conf" > /dev/null <<CONF
Out $out
AnonDirName $out
UserUMask 0000
Grp lpadmin
DecodeHexStrings 1
CONF
  # A queue with defaults of its own is made afresh, so that none is left from before.
  if [ $# -gt 0 ]; then $SUDO lpadmin -x "$name" 2> /dev/null || true; fi
  $SUDO lpadmin -p "$name" -E -v "cups-pdf:/$name" -P "$ppd" -o printer-error-policy=abort-job "$@"
  $SUDO cupsenable "$name"
  $SUDO cupsaccept "$name"
}

add_queue Velmora-PDF "$ppd_src"
add_queue Velmora-PDF-2 "$ppd_src"
add_queue Velmora-PDF-Margin "$margin_ppd"
add_queue Velmora-PDF-Plus90 "$plus90_ppd"
add_queue Velmora-PDF-Minus90 "$minus90_ppd"
add_queue Velmora-PDF-Fit "$ppd_src" -o fitplot-default=true -o fit-to-page-default=true \
  -o number-up-default=2 -o number-up-layout-default=btrl -o page-border-default=double \
  -o mirror-default=true -o position-default=bottom-right -o page-left-default=72 \
  -o page-top-default=72 -o orientation-requested-default=6 -o copies-default=2 \
  -o booklet-default=on -o scaling-default=50 -o natural-scaling-default=50
add_queue Velmora-PDF-Fill "$ppd_src" -o print-scaling-default=fill -o fill-default=true \
  -o crop-to-fit-default=true -o page-set-default=even -o landscape-default=true \
  -o number-up-default=4 -o ppi-default=50 -o MirrorPrint-default=true
$SUDO lpadmin -d Velmora-PDF

echo "CUPS test queues ready; output below $out_root"
