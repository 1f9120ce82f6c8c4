/*
 * Converts a folder path to native separators and adds a trailing separator when the path lacks
 * one; the executable's folder goes through the same step.
 */
#include "AppDir.h"

#include <QCoreApplication>
#include <QDir>

QString withTrailingSeparator(const QString &folder)
{
    const QString path = QDir::toNativeSeparators(folder);
    const QChar separator = QDir::separator();
    return path.endsWith(separator) ? path : path + separator;
}

QString applicationFolder()
{
    return withTrailingSeparator(QCoreApplication::applicationDirPath());
}
