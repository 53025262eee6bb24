/*
 * Keeps a combo box from choosing an entry while the user only browses it. An event filter,
 * parented to the list it watches, takes wheel turns, arrow, paging and printable keys and only
 * moves the list's current index. Enter emits activated() for the current entry. Keys held with
 * Alt, Control or Meta, Space, and every other event, clicks included, pass on to the list, so it
 * still opens and picks as usual. install() is the way to attach the filter, and the filter goes
 * when the list does.
 */
#include "ChooserList.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QWheelEvent>

void ChooserList::install(QComboBox* list)
{
    // The filter's parent is the list itself, so Qt deletes it with the list and no other owner is
    // needed.
    list->installEventFilter(new ChooserList(list));
}

namespace {

// Clamps the target into the list, so stepping past either end stays on the first or last entry:
// with 5 entries, -1 becomes 0 and 7 becomes 4.
void moveTo(QComboBox* list, int index)
{
    if (list->count() == 0)
        return;
    list->setCurrentIndex(qBound(0, index, list->count() - 1));
}

// The next entry after the current one that starts with the typed text, as the list's
// own keyboard search finds it, without choosing it.
void jumpTo(QComboBox* list, const QString& text)
{
    // Starts one past the current entry and wraps round, so pressing the same letter again cycles
    // through its matches, and the current entry is tried last. With 4 entries and current 2, the
    // order is 3, 0, 1, 2; an empty list runs no step.
    const int n = list->count();
    for (int step = 1; step <= n; ++step) {
        const int i = (list->currentIndex() + step) % n;
        if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

bool ChooserList::eventFilter(QObject* watched, QEvent* event)
{
    auto* list = qobject_cast<QComboBox*>(watched);
    if (!list)
        return false;
    // Wheel up (positive y) goes to the previous entry and down to the next, one entry per event
    // however large the delta. The event is always consumed, so the list's own wheel handling
    // never runs.
    if (event->type() == QEvent::Wheel) {
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (dy != 0)
            moveTo(list, list->currentIndex() + (dy > 0 ? -1 : 1));
        return true;
    }
    // Anything other than a wheel turn or a key press, clicks included, reaches the list
    // unchanged.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return false; // Alt+Down opens the list
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        moveTo(list, list->currentIndex() - 1);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
        moveTo(list, list->currentIndex() + 1);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_Home:
        moveTo(list, 0);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_End:
        moveTo(list, list->count() - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no current entry (-1), Enter is swallowed without a choice.
        if (list->currentIndex() >= 0)
            Q_EMIT list->activated(list->currentIndex());
        return true;
    case Qt::Key_Space:
        return false; // opens the list
    default:
        // Only a printable first character starts a search, and the whole typed text is matched as
        // a prefix. Keys such as Tab and Escape go on to the list.
        if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
            jumpTo(list, key->text());
            return true;
        }
        return false;
    }
}
