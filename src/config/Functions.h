#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Byte and sort routines shared by the upload and the configuration windows.
namespace Functions {

inline quint8 LoByte(qint64 value)
{
    return quint8(value & 0xFF);
}
inline quint8 HiByte(qint64 value)
{
    return quint8((value >> 8) & 0xFF);
}

// Texts compare by character code, case distinct; a prefix sorts first.
bool sortsBefore(const QString& a, const QString& b);

// Heap sort of texts; the texts stay where they are and an index array is ordered.
// Positions in items count from 1, entries of the index array from 0.
QList<QString> SortCollection(const QList<QString>& items);
void SiftDown(const QList<QString>& items, QList<qint32>& index, qint32 root, qint32 count);
void SwapItems(QList<qint32>& index, qint32 i, qint32 j);

} // namespace Functions
