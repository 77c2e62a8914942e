#pragma once

#include <QImage>
#include <QRect>
#include <QSet>
#include <QSizeF>
#include <QString>

// Reading back what a cups-pdf test queue printed. Each queue writes its PDFs into the
// folder named by the "Out" line of /etc/cups/cups-pdf-<queue>.conf.
class TCupsQueue {
public:
    explicit TCupsQueue(const QString& name);

    const QString& Name() const { return FName; }
    // Empty when the queue's configuration cannot be read.
    const QString& OutputFolder() const { return FOut; }

    // Remembers the PDFs already there, so that the next job's file can be told apart.
    void Snapshot();
    // True once `lpstat -o <queue>` lists no job, false after timeoutMs.
    bool WaitUntilIdle(int timeoutMs = 60000) const;
    // Waits for the queue to empty and for one new PDF after the snapshot; returns its path
    // (empty after timeoutMs). The caller removes it (RemoveNewPdfs).
    QString WaitForNewPdf(int timeoutMs = 60000) const;
    // Waits for the queue to empty and for the PDF of the given CUPS job to appear after the
    // snapshot; returns its path, empty after timeoutMs (a job that printed no page writes
    // none).
    QString WaitForJobPdf(int job, int timeoutMs = 15000) const;
    // PDFs that appeared since the snapshot.
    QStringList NewPdfs() const;
    // Deletes every PDF that appeared since the snapshot.
    void RemoveNewPdfs() const;

private:
    QStringList Pdfs() const;
    // The first new PDF, or the new PDF of the job when job > 0.
    QString WaitForPdf(int job, int timeoutMs) const;

    QString FName;
    QString FOut;
    QSet<QString> FBefore;
};

namespace cupsout {

// Size of the first page in points, from pdfinfo; invalid when it cannot be read.
QSizeF PageSizePt(const QString& pdf);
// Number of pages and PDF version, from pdfinfo; 0 and empty when they cannot be read.
int PageCount(const QString& pdf);
QString PdfVersion(const QString& pdf);
// The CUPS job a cups-pdf file came from, by the job number its name ends with; 0 when
// the name carries none.
int JobOf(const QString& pdf);
// One attribute of a CUPS job on the queue, as ipptool shows its value; empty when the
// job or the attribute is unknown.
QString JobAttribute(const QString& queue, int job, const QString& attribute);
// The first page rasterised by pdftoppm at the given resolution, in grey; null on failure.
QImage Rasterise(const QString& pdf, int dpi);
// Bounding box of the pixels darker than the threshold (0..255 grey); null when none.
QRect InkBox(const QImage& image, int threshold = 128);

} // namespace cupsout
