#!/bin/sh
# Renders the first page of a PDF file to a PNG file with poppler's pdftoppm.
#
#   sh RenderPdf.sh -InputPdf PATH -OutputPng PATH -Dpi N
#
# The page is rendered inside its crop box at N dots per inch. Errors go to standard
# error; the exit code is 0 only when the PNG has been written.

fail() {
    printf '%s\n' "$*" >&2
    exit 1
}

input=
output=
dpi=
have_input=0
have_output=0
have_dpi=0
while [ "$#" -gt 0 ]; do
    case $1 in
    -InputPdf | -OutputPng | -Dpi)
        [ "$#" -ge 2 ] || fail "Parameter $1 ohne Wert."
        case $1 in
        -InputPdf) input=$2 have_input=1 ;;
        -OutputPng) output=$2 have_output=1 ;;
        -Dpi) dpi=$2 have_dpi=1 ;;
        esac
        shift 2
        ;;
    *)
        fail "Unbekannter Parameter: $1"
        ;;
    esac
done

[ "$have_input" = 1 ] || fail "Parameter -InputPdf fehlt."
[ "$have_output" = 1 ] || fail "Parameter -OutputPng fehlt."
[ "$have_dpi" = 1 ] || fail "Parameter -Dpi fehlt."
[ -n "$output" ] || fail "Parameter -OutputPng ist leer."
case $dpi in
'' | *[!0-9]* | 0 | 0*) fail "Ungültige Auflösung: $dpi" ;;
esac

[ -e "$input" ] || fail "PDF-Datei nicht gefunden: $input"
[ -f "$input" ] || fail "Keine Datei: $input"
[ -r "$input" ] || fail "PDF-Datei nicht lesbar: $input"
[ -s "$input" ] || fail "PDF-Datei ist leer: $input"

# pdftoppm takes an argument that starts with "-" for an option (and "-" alone for
# standard input): such relative paths get a leading "./".
case $input in
-*) input=./$input ;;
esac
case $output in
-*) output=./$output ;;
esac

for tool in pdftoppm pdfinfo; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool fehlt (Paket poppler-utils)."
done

# The first page's size in pixels at this resolution: its crop box, turned by its
# rotation. pdfinfo reads the file as pdftoppm will, so a broken, locked or page-less
# file is reported here already.
#
# pdfinfo reports the rotation as poppler uses it, brought into 0..359. poppler turns a
# page only by 90, 180 or 270 degrees and draws any other value upright, while PDFium, the
# other renderer, turns it by whole quarter turns towards zero from the value the file
# states. Once brought into 0..359 that value is lost (315 may have been -45, which PDFium
# leaves upright, or 315, which it turns by 270), so every value that is no multiple of 90
# is refused rather than the page delivered standing differently: PDFium renders it.
info=$(pdfinfo -f 1 -l 1 -box "$input" 2>&1) || fail "$info"
size=$(printf '%s\n' "$info" | LC_ALL=C awk -v dpi="$dpi" '
    /^Page +1 rot:/ { rot = $4 + 0 }
    /^Page +1 CropBox:/ { w = $6 - $4; h = $7 - $5; found = 1 }
    END {
        if (!found) exit
        if (rot % 90 != 0) {
            printf "rotation %d\n", rot
            exit
        }
        if (w < 0) w = -w
        if (h < 0) h = -h
        if (rot == 90 || rot == 270) { t = w; w = h; h = t }
        # Halves away from zero, as the program rounds points to pixels everywhere.
        printf "%d %d\n", int(w * dpi / 72 + 0.5), int(h * dpi / 72 + 0.5)
    }')
[ -n "$size" ] || fail "Die PDF-Datei enthält keine Seite."
set -- $size
[ "$1" != rotation ] ||
    fail "Die erste PDF-Seite ist um $2 Grad gedreht, kein Vielfaches von 90: so kann pdftoppm sie nicht drehen."
width=$1
height=$2

# A page whose image cannot be read back is refused before any memory goes into it: the
# program reads at most 256 MiB of 32-bit pixels, 2^26 pixels.
LC_ALL=C awk -v w="$width" -v h="$height" 'BEGIN { exit (w * h > 67108864) ? 1 : 0 }' ||
    fail "Die PDF-Seite ist mit ${width} x ${height} Pixeln zu groß für ein Vorschaubild mit $dpi dpi."

# And should a page still need more than that, it fails at once rather than exhaust the
# machine. When pdftoppm gives up it may abort: no core file is wanted from that.
ulimit -v 2097152 2>/dev/null
ulimit -c 0 2>/dev/null

# pdftoppm rounds a page's pixel size up; the program cuts rectangles out of the page
# measured at exactly dpi / 72 pixels per point, rounded to the nearest pixel, so the page
# is scaled to that size (at most a fraction of a pixel from the resolution asked for).
# The size is the turned page's, so pdftoppm must apply it after turning: otherwise a
# turned page is stretched to the wrong sides, or not drawn at all.
#
# Annotations and form fields stay out of the page, as PDFium leaves them out: the
# program treats both renderers' pages alike.
options="-png -r $dpi -scale-to-x $width -scale-to-y $height -scale-dimension-before-rotation -hide-annotations -cropbox -f 1 -l 1 -singlefile"

# pdftoppm appends ".png" to the root it is given.
case $output in
*.png)
    root=${output%.png}
    pdftoppm $options "$input" "$root" || exit 1
    ;;
*)
    root=$output.part
    pdftoppm $options "$input" "$root" || exit 1
    mv -f "$root.png" "$output" || exit 1
    ;;
esac

[ -f "$output" ] || fail "pdftoppm hat kein Bild geschrieben."

# When pdftoppm cannot get the memory for a page's bitmap it writes a 1 x 1 image and
# still exits with 0: the image must have the page's size.
header=$(od -An -tu1 -j16 -N8 "$output") || fail "Das geschriebene Bild ist unlesbar."
LC_ALL=C awk -v header="$header" -v w="$width" -v h="$height" 'BEGIN {
    if (split(header, b, " ") != 8) exit 1
    pw = ((b[1] * 256 + b[2]) * 256 + b[3]) * 256 + b[4]
    ph = ((b[5] * 256 + b[6]) * 256 + b[7]) * 256 + b[8]
    exit (pw != w || ph != h) ? 1 : 0
}' || fail "pdftoppm konnte kein Bild von ${width} x ${height} Pixeln anlegen."
exit 0
