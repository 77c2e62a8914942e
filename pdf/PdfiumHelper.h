#pragma once

#include "pdf/PdfiumRender.h"

#include <cstdint>

// What the program and its PDFium helper process (velmora-pdfium, beside the executable)
// agree on. The program starts it as
//     velmora-pdfium LIBRARY PDF DPI
// with two memory files and a pipe: descriptor 3 holds any page up to an A4 page at 300 dpi
// and cannot change its size, descriptor 4 is the write end of the pipe, and descriptor 5 is
// an empty file that grows for a larger page. The helper loads LIBRARY (the file the
// program's binding loaded), renders the first page of PDF at DPI into descriptor 3 when the
// page fits, else into descriptor 5, rows bytesPerLine apart, and writes one reply line to
// descriptor 4:
//     velmora-pdfium OUTCOME DETAIL WIDTH HEIGHT BYTESPERLINE
// OUTCOME is a TPdfiumOutcome or kMemoryExhausted. DETAIL is the descriptor that
// holds the page for Rendered, the index of the missing entry point for EntryPointMissing,
// else 0. Sizes are 0 unless rendered.
namespace pdfiumhelper {

constexpr const char* kExecutableName = "velmora-pdfium";
constexpr const char* kReplyTag = "velmora-pdfium";
constexpr int kImageDescriptor = 3;
constexpr int kReplyDescriptor = 4;
constexpr int kLargeImageDescriptor = 5;

// Address space the helper allows itself before it loads the library: PDFium's bitmap of
// the largest page (1 GiB) and the image handed back fit, a runaway document does not.
constexpr std::int64_t kAddressSpaceLimit = std::int64_t(3) << 30;

// The helper ran out of memory (its address space limit) while PDFium worked.
constexpr int kMemoryExhausted = 100;

} // namespace pdfiumhelper
