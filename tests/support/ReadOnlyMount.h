#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A read-only tmpfs over folder for as long as it lives: a folder that root cannot write either.
// Mounting needs root (and a container that allows it); ok() says whether it worked.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &folder) : m_folder(folder)
    {
        m_mounted = run(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=1m"), QStringLiteral("tmpfs"), folder}) == 0;
        m_readOnly = m_mounted && setReadOnly(true);
    }
    ~ReadOnlyMount()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_folder});
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;

    bool ok() const { return m_readOnly; }
    bool setReadOnly(bool readOnly)
    {
        return run(QStringLiteral("mount"),
                   {QStringLiteral("-o"),
                    readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                    m_folder}) == 0;
    }

private:
    static int run(const QString &program, const QStringList &args)
    {
        return QProcess::execute(program, args);
    }

    QString m_folder;
    bool m_mounted = false;
    bool m_readOnly = false;
};
