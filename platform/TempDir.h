#pragma once

#include <QString>

namespace platform {

// A private folder for the files of one operation: made with mkdtemp below TMPDIR (else
// /tmp) as "<prefix>XXXXXX", mode 0700, so no other user can plant or read a file in it.
// The destructor removes it with everything inside (symbolic links are removed, never
// followed). Removal failures are ignored: there is nobody to tell.
class TempDir {
public:
    explicit TempDir(const QString& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // False when the folder could not be made.
    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

} // namespace platform
