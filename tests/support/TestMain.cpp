#include "pdf/PdfiumLibrary.h"
#include "support/PdfFixtures.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// One QApplication for every test of an executable; offscreen unless told otherwise.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // A test executable does not live beside the program: PDFium's helper is in the build folder.
    TPdfiumLibrary::SetHelperFileForTesting(fixtures::PdfiumHelperPath());
    return RUN_ALL_TESTS();
}
