// The printer list of the main window against the CUPS test queues. CUPS takes the
// default destination from PRINTER (or LPDEST) before the system's default, so the test
// chooses a default for its own process without touching the machine's.
#include "mainform/MainForm.h"
#include "platform/Printer.h"
#include "support/TestEnv.h"

#include <QPrinterInfo>
#include <gtest/gtest.h>

namespace {

class PrinterListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        for (const char* queue : {"Velmora-PDF", "Velmora-PDF-2"})
            ASSERT_TRUE(names.contains(QString::fromLatin1(queue)))
                << queue << " is missing: run scripts/start-test-services.sh <build dir> first";
        TPrinter::Global().Reset();
    }
    void TearDown() override { TPrinter::Global().Reset(); }

    static QStringList Items(const QComboBox* box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }

    TTempAppData FAppData;
    TEnvVar FLpDest{"LPDEST", std::nullopt};
};

TEST_F(PrinterListTest, ListsEveryQueueAndSelectsTheDefault)
{
    for (const char* queue : {"Velmora-PDF-2", "Velmora-PDF"}) {
        TEnvVar printer("PRINTER", QByteArray(queue));
        TPrinter::Global().Reset();
        TMainForm form;
        EXPECT_EQ(Items(form.cbPrinter), QPrinterInfo::availablePrinterNames());
        EXPECT_EQ(form.cbPrinter->currentText(), QString::fromLatin1(queue));
    }
}

TEST_F(PrinterListTest, WithoutADefaultTheFirstPrinterIsSelected)
{
    TEnvVar printer("PRINTER", QByteArray("Velmora-No-Such-Queue"));
    ASSERT_TRUE(QPrinterInfo::defaultPrinterName().isEmpty());
    TMainForm form;
    ASSERT_GE(form.cbPrinter->count(), 2);
    EXPECT_EQ(form.cbPrinter->currentIndex(), 0);

    // Filled again (after the printer-setup dialog): still one entry per queue.
    form.FillPrinterList();
    EXPECT_EQ(Items(form.cbPrinter), QPrinterInfo::availablePrinterNames());
    EXPECT_EQ(form.cbPrinter->currentIndex(), 0);
}

TEST_F(PrinterListTest, ThePrinterMadeCurrentStaysSelectedWhenRefilled)
{
    TEnvVar printer("PRINTER", QByteArray("Velmora-PDF"));
    TMainForm form;
    const int second = static_cast<int>(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("Velmora-PDF-2")));
    TPrinter::Global().SetPrinterIndex(second);
    form.FillPrinterList();
    EXPECT_EQ(form.cbPrinter->currentText(), QStringLiteral("Velmora-PDF-2"));
}

} // namespace
