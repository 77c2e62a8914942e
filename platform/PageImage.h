#pragma once

#include "platform/FileDescriptor.h"

#include <QImage>

namespace platform {

// A Format_RGB32 image whose pixels lie in memory that the kernel may back with huge
// pages: a page image at 300 dpi is tens of MiB, and touching it for the first time
// 4 KiB at a time costs more than drawing a simple page. The pixels are uninitialised.
// Null when the memory cannot be had or the size is not a valid image size. The memory of
// a released image is kept for the next one only up to an A4 page at 300 dpi; a larger
// image's memory is given back when the image goes.
QImage NewRgb32Image(int width, int height);

// Memory files (memfd) for a child process to write a page image into, to be mapped with
// MapRgb32Image once the child has ended. Closed on exec. Invalid when none can be made.
//
// TakePageMemoryFile: the file for every page up to an A4 page at 300 dpi, of that size and
// sealed against shrinking and growing before any child sees it, so memory mapped from it
// can never vanish under a reader. It is the one kept from an earlier page when there is one:
// its memory is there already, and the kernel need not find and zero tens of MiB again. One
// such file is kept, and only while no image maps it; KeepPageMemoryFile gives a file back
// that no image took.
FileDescriptor TakePageMemoryFile();
void KeepPageMemoryFile(FileDescriptor file);

// NewPageMemoryFile: an empty file for a larger page, sealed against shrinking, which the
// child grows to the page's size. Its memory goes when its image does.
FileDescriptor NewPageMemoryFile();

// A read-only Format_RGB32 image over the first height x bytesPerLine bytes of a page memory
// file that a child has filled, mapped rather than copied. Call it once the child (and its
// process group) has ended: the file is sealed against growing and shrinking first, and the
// sizes are checked against its real size. The pixel values are the child's, as untrusted as
// anything else it hands over. The image owns the file; when its last copy goes, the mapping
// goes, and the file is kept for the next page when it is the kept size, else closed. Null
// when the file cannot be sealed, the sizes do not fit or the mapping fails.
QImage MapRgb32Image(FileDescriptor file, int width, int height, qsizetype bytesPerLine);

} // namespace platform
