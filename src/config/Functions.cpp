/*
 * Compares texts by code unit and sorts them with a heap sort that orders an array of 1-based
 * positions rather than moving the texts. SortCollection builds a heap over that array with
 * SiftDown, then repeatedly swaps the greatest entry to the end and sifts the rest; SwapItems is
 * the only place entries move, and text maps a slot of the array to its text.
 */
#include "Functions.h"

namespace Functions {

bool sortsBefore(const QString& a, const QString& b)
{
    // Compares UTF-16 code units, which for these texts are the character codes.
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

namespace {
const QString& text(const QList<QString>& items, const QList<qint32>& index, qint32 i)
{
    // Entries are 1-based positions, hence the minus one.
    return items[index[i] - 1];
}
} // namespace

void SwapItems(QList<qint32>& index, qint32 i, qint32 j)
{
    index.swapItemsAt(i, j);
}

void SiftDown(const QList<QString>& items, QList<qint32>& index, qint32 root, qint32 count)
{
    // Slots from half on have no children; the greater child is taken, the left one on a tie, and
    // the sift stops once the root does not sort before it.
    const qint32 half = count / 2;
    while (root < half) {
        qint32 child = 2 * root + 1;
        if (child + 1 < count && sortsBefore(text(items, index, child), text(items, index, child + 1)))
            child = child + 1;
        if (!sortsBefore(text(items, index, root), text(items, index, child)))
            return;
        SwapItems(index, root, child);
        root = child;
    }
}

QList<QString> SortCollection(const QList<QString>& items)
{
    const qint32 count = qint32(items.size());
    if (count == 0)
        return {};
    QList<qint32> index(count);
    for (qint32 i = 0; i < count; ++i)
        index[i] = i + 1;
    // Builds the heap from the last slot with children down to 0; for 5 texts roots 1 then 0 are
    // sifted.
    for (qint32 root = count / 2 - 1; root >= 0; --root)
        SiftDown(items, index, root, count);
    // Each pass puts the greatest remaining text at slot last and shrinks the heap to last
    // entries, so the array ends in ascending order.
    for (qint32 last = count - 1; last >= 1; --last) {
        SwapItems(index, 0, last);
        SiftDown(items, index, 0, last);
    }
    QList<QString> sorted;
    sorted.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        sorted.append(text(items, index, i));
    return sorted;
}

} // namespace Functions
