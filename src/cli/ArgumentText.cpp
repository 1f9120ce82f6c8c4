#include "ArgumentText.h"

#include <QByteArray>
#include <QFile>

int FirstUnfaithfulArgument(int argc, const char *const *argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#else
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        // The way QCoreApplication::arguments() reads them, and the way a path goes back to
        // the system.
        if (QFile::encodeName(QString::fromLocal8Bit(bytes)) != bytes)
            return i;
    }
#endif
    return -1;
}
