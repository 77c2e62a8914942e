#pragma once

#include "pdf/PdfiumRender.h"

#include <cstdint>

// What the program and its PDFium helper process (velmora-pdfium, beside the executable)
// agree on. The program starts it as
//     velmora-pdfium LIBRARY PDF DPI
// with an empty memory file as descriptor 3 and the write end of a pipe as descriptor 4.
// The helper loads LIBRARY (the file the program's binding loaded), renders the first page
// of PDF at DPI into the memory file, rows bytesPerLine apart, and writes one reply line
// to descriptor 4:
//     velmora-pdfium OUTCOME DETAIL WIDTH HEIGHT BYTESPERLINE
// OUTCOME is a TPdfiumOutcome or kPdfiumHelperMemoryExhausted; DETAIL is the index of the
// missing entry point for EntryPointMissing, else 0. Sizes are 0 unless rendered.
namespace pdfiumhelper {

constexpr const char* kExecutableName = "velmora-pdfium";
constexpr const char* kReplyTag = "velmora-pdfium";
constexpr int kImageDescriptor = 3;
constexpr int kReplyDescriptor = 4;

// Address space the helper allows itself before it loads the library: PDFium's bitmap of
// the largest page (1 GiB) and the image handed back fit, a runaway document does not.
constexpr std::int64_t kAddressSpaceLimit = std::int64_t(3) << 30;

// The helper ran out of memory (its address space limit) while PDFium worked.
constexpr int kMemoryExhausted = 100;

} // namespace pdfiumhelper
