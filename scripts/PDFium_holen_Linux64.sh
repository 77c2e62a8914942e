#!/usr/bin/env bash
echo "PDFium fetch not yet written" >&2
exit 0
