#include "KeptEntityTag.h"

#include "NativePath.h"
#include "transfer/EntityTag.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>

// The record is one line of text: a version, the size, the time, the tag. The tag comes last
// and may hold anything IsEntityTag() takes, spaces excluded.
std::string EntityTagRecord(const QByteArray &tag, qint64 size, qint64 msSinceEpoch)
{
    return QByteArray("1 " + QByteArray::number(size) + ' ' + QByteArray::number(msSinceEpoch) +
                      ' ' + tag)
        .toStdString();
}

QByteArray KeptEntityTag(const QString &file)
{
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile())
        return {};
    std::string kept;
    if (NativeFile::readAttribute(NativeFile::pathOf(file), EntityTagAttribute, &kept) != 0)
        return {};
    // Anyone who may write the file may have written this: every part is checked.
    const QList<QByteArray> parts = QByteArray::fromStdString(kept).split(' ');
    if (parts.size() != 4 || parts[0] != "1")
        return {};
    bool sizeOk = false;
    bool timeOk = false;
    const qint64 size = parts[1].toLongLong(&sizeOk);
    const qint64 time = parts[2].toLongLong(&timeOk);
    if (!sizeOk || !timeOk || size != info.size() ||
        time != info.lastModified().toMSecsSinceEpoch() || !IsEntityTag(parts[3]))
        return {};
    return parts[3];
}
