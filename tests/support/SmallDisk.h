#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

// A full disk on demand: a tmpfs of a few hundred KiB mounted at a folder, unmounted when this
// goes. Needs root (and the right to mount, which a container may lack); mounted() says whether
// it worked, and skipReason() why not.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, const QString &size) : m_folder(folder)
    {
#ifdef Q_OS_LINUX
        if (::geteuid() != 0) {
            m_reason =
                QStringLiteral("A full disk is made as a small tmpfs mount, which needs root");
            return;
        }
        if (!QDir().mkpath(folder) ||
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=") + size, QStringLiteral("norvel-test"),
                               folder}) != 0) {
            m_reason = QStringLiteral("mounting a small tmpfs failed here (no right to mount?)");
            return;
        }
        m_mounted = true;
#else
        Q_UNUSED(size);
        m_reason = QStringLiteral("A full disk is made as a small tmpfs mount, on Linux only");
#endif
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const
    {
        return m_mounted;
    }
    QByteArray skipReason() const
    {
        return m_reason.toUtf8();
    }

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};
