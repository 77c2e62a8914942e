/*
 * Test helpers that watch a cups-pdf queue and inspect the PDFs it writes. TCupsQueue reads the
 * queue's output folder from its config, and Snapshot records the PDFs already there. Its waits
 * first wait until lpstat shows no pending job, then wait for a new PDF whose size holds still.
 * The cupsout functions query pdfinfo and ipptool, rasterise a page with pdftoppm and measure the
 * ink; a failing tool yields an empty value.
 */
#include "CupsOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString RunText(const QString& program, const QStringList& args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, args);
    // On timeout the tool is killed and collected, and the result is empty, the same as a tool
    // that printed nothing.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

TCupsQueue::TCupsQueue(const QString& name) : FName(name)
{
    // Without a readable config FOut stays empty, and Pdfs, NewPdfs and the waits find nothing.
    QFile conf(QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(name));
    if (!conf.open(QIODevice::ReadOnly)) return;
    for (const QString& line : QString::fromLocal8Bit(conf.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QStringLiteral("Out "))) FOut = t.mid(4).trimmed();
    }
}

QStringList TCupsQueue::Pdfs() const
{
    QStringList paths;
    if (FOut.isEmpty()) return paths;
    const QFileInfoList files = QDir(FOut).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
    for (const QFileInfo& f : files) paths << f.absoluteFilePath();
    return paths;
}

void TCupsQueue::Snapshot()
{
    const QStringList now = Pdfs();
    // Call this before printing: NewPdfs reports only paths absent at this moment, so a file
    // rewritten under an old name is not counted.
    FBefore = QSet<QString>(now.begin(), now.end());
}

QStringList TCupsQueue::NewPdfs() const
{
    QStringList fresh;
    for (const QString& p : Pdfs())
        if (!FBefore.contains(p)) fresh << p;
    return fresh;
}

void TCupsQueue::RemoveNewPdfs() const
{
    for (const QString& p : NewPdfs()) QFile::remove(p);
}

bool TCupsQueue::WaitUntilIdle(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QProcess p;
        p.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), FName});
        // Idle means lpstat succeeded and listed no job for the queue; a failing or hung lpstat
        // counts as busy.
        if (p.waitForFinished(10000) && p.exitCode() == 0 && p.readAllStandardOutput().trimmed().isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

QString TCupsQueue::WaitForNewPdf(int timeoutMs) const
{
    return WaitForPdf(0, timeoutMs);
}

QString TCupsQueue::WaitForJobPdf(int job, int timeoutMs) const
{
    // Job numbers start at 1; 0 would mean any job in WaitForPdf, so it gives an empty path
    // instead.
    return job > 0 ? WaitForPdf(job, timeoutMs) : QString();
}

QString TCupsQueue::WaitForPdf(int job, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // The idle wait counts against the same timer, so the PDF wait gets only the time it leaves.
    if (!WaitUntilIdle(timeoutMs)) return {};
    qint64 lastSize = -1;
    while (timer.elapsed() < timeoutMs) {
        QStringList fresh = NewPdfs();
        // Only names ending in job_<n>.pdf for this job are kept; JobOf gives 0 for any other
        // name.
        if (job > 0) fresh.removeIf([job](const QString& pdf) { return cupsout::JobOf(pdf) != job; });
        if (!fresh.isEmpty()) {
            // cups-pdf may still be writing: wait until the size holds still.
            const qint64 size = QFileInfo(fresh.first()).size();
            // Two polls 150 ms apart must show the same non-zero size: sizes 0, 4096, 8192, 8192
            // return on the fourth poll.
            if (size > 0 && size == lastSize) return fresh.first();
            lastSize = size;
        }
        QThread::msleep(150);
    }
    return {};
}

namespace cupsout {

QSizeF PageSizePt(const QString& pdf)
{
    const QString info = RunText(QStringLiteral("pdfinfo"), {pdf});
    // For example, "Page size: 72 x 36 pts" gives 72 by 36.
    const QRegularExpression re(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const QRegularExpressionMatch m = re.match(info);
    if (!m.hasMatch()) return {};
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

namespace {

QString PdfInfoField(const QString& pdf, const QString& field)
{
    const QString info = RunText(QStringLiteral("pdfinfo"), {pdf});
    // Anchored to a line start; the value is the first word after the colon, so "Pages: 3" gives
    // "3".
    const QRegularExpression re(QStringLiteral("^") + field + QStringLiteral(":\\s+(\\S+)"),
                                QRegularExpression::MultilineOption);
    return re.match(info).captured(1);
}

} // namespace

int PageCount(const QString& pdf)
{
    return PdfInfoField(pdf, QStringLiteral("Pages")).toInt();
}

QString PdfVersion(const QString& pdf)
{
    return PdfInfoField(pdf, QStringLiteral("PDF version"));
}

int JobOf(const QString& pdf)
{
    const QRegularExpression re(QStringLiteral("job_(\\d+)\\.pdf$"));
    // For example, ".../doc-job_42.pdf" gives 42; a name without a match gives 0.
    return re.match(pdf).captured(1).toInt();
}

QString JobAttribute(const QString& queue, int job, const QString& attribute)
{
    QTemporaryDir dir;
    if (!dir.isValid() || job <= 0) return {};
    const QString test = dir.filePath(QStringLiteral("job.test"));
    QFile file(test);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // The ipptool test asks the queue for one attribute of one job and displays only that
    // attribute; $uri takes the URI given on the command line.
    file.write(QStringLiteral("{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                              " ATTR charset attributes-charset utf-8\n"
                              " ATTR naturalLanguage attributes-natural-language en\n"
                              " ATTR uri printer-uri $uri\n ATTR integer job-id %1\n"
                              " ATTR name requesting-user-name root\n"
                              " ATTR keyword requested-attributes %2\n DISPLAY %2\n}\n")
                   .arg(job)
                   .arg(attribute)
                   .toUtf8());
    file.close();
    // -c prints the displayed attribute as a column: its name, then its value.
    const QStringList lines = RunText(QStringLiteral("ipptool"),
                                      {QStringLiteral("-c"), QStringLiteral("ipp://localhost/printers/") + queue, test})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Only a first line equal to the attribute name counts, so an error or an absent attribute
    // gives an empty string.
    return lines.size() >= 2 && lines.first().trimmed() == attribute ? lines.at(1).trimmed() : QString();
}

QImage Rasterise(const QString& pdf, int dpi)
{
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    const QString base = dir.filePath(QStringLiteral("page"));
    QProcess p;
    // First page only, in grey, as the single file page.png in the temporary folder, which is
    // removed once the image is loaded.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, base});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

QRect InkBox(const QImage& image, int threshold)
{
    // One byte per pixel is read, so the image must be 8-bit grey as Rasterise gives it; with no
    // ink, right stays -1.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] < threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return {};
    // The two-point QRect includes both corners, so a single ink pixel at (5,7) gives a 1 by 1
    // box.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace cupsout
