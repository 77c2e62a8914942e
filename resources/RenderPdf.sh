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

command -v pdftoppm >/dev/null 2>&1 || fail "pdftoppm fehlt (Paket poppler-utils)."

# A page far too large for memory must fail at once rather than exhaust the machine:
# 4 GiB of address space is ample for any real page at print resolution. When pdftoppm
# gives up on such a page it aborts; no core file is wanted from that.
ulimit -v 4194304 2>/dev/null
ulimit -c 0 2>/dev/null

# pdftoppm appends ".png" to the root it is given.
case $output in
*.png)
    root=${output%.png}
    pdftoppm -png -r "$dpi" -cropbox -f 1 -l 1 -singlefile "$input" "$root" || exit 1
    ;;
*)
    root=$output.part
    pdftoppm -png -r "$dpi" -cropbox -f 1 -l 1 -singlefile "$input" "$root" || exit 1
    mv -f "$root.png" "$output" || exit 1
    ;;
esac

[ -f "$output" ] || fail "pdftoppm hat kein Bild geschrieben."
exit 0
