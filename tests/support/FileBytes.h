#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's bytes, read or written whole, for tests that set up and look at folders.

// Everything in the file at path; empty when it cannot be opened.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces (or makes) the file at path with bytes; whether all of them were written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A signed package or root of tests/signature/make-fixtures, compiled in through
// tests/signature/fixtures.qrc; a test that names one it was not built with stops.
inline QByteArray signatureFixture(const QString &name)
{
    QFile file(QStringLiteral(":/signature/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is not compiled in", qPrintable(name));
    return file.readAll();
}
