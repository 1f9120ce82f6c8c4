#pragma once

#include <QByteArray>

// A made-up package of `size` bytes: a pattern that differs by seed, so that two packages, or
// two versions of one, never compare equal by chance.
inline QByteArray packageBytes(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed) % 251);
    return bytes;
}
