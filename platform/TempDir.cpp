/*
 * Makes the private folder in the constructor and removes it with its contents in the destructor;
 * an empty path marks a failed mkdtemp.
 */
#include "platform/TempDir.h"

#include <QDir>
#include <QFile>

#include <stdlib.h>

namespace platform {

TempDir::TempDir(const QString& prefix)
{
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty()) base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    QByteArray templ = QFile::encodeName(base + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (mkdtemp(templ.data())) m_path = QFile::decodeName(templ);
}

TempDir::~TempDir()
{
    if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
}

} // namespace platform
