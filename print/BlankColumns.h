#pragma once

class QImage;

// Number of all-white pixel columns at the left edge of the image: the index of the
// leftmost column that holds ink in any row. 0 when column 0 holds ink, when there is no
// ink at all, and for a null or empty image. A pixel is ink when red, green or blue is
// below 235; the fourth byte is ignored. The image is converted to Format_RGB32 in place
// first when it has another format.
int CountBlankLeftColumns(QImage* bitmap);
