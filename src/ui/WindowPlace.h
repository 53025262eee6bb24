#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Puts a window over the middle of another one (or where it stands) and keeps the
// whole of it on the screen that holds that other window: a window larger than the
// screen's free area is made smaller where it may be, then moved inside it.
inline void placeOnScreen(QWidget* window, const QWidget* over = nullptr)
{
    const QWidget* anchor = over ? over->window() : window;
    QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame the window system puts around a window: the shown window's own, or else
    // that of the window it is placed over, which has the same kind.
    const auto frameOf = [](const QWidget* w) {
        const QRect outer = w->frameGeometry();
        const QRect inner = w->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom());
    };
    const QMargins frame = window->isVisible() || !over ? frameOf(window) : frameOf(anchor);
    const QSize room = free.size().shrunkBy(frame);
    QSize size = window->size();
    if (size.width() > room.width() || size.height() > room.height()) {
        size = size.boundedTo(room).expandedTo(window->minimumSize());
        window->resize(size);
    }
    const QSize outer = size.grownBy(frame);
    QPoint topLeft = over ? over->window()->frameGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2)
                          : window->frameGeometry().topLeft();
    topLeft.setX(qBound(free.left(), topLeft.x(), qMax(free.left(), free.right() + 1 - outer.width())));
    topLeft.setY(qBound(free.top(), topLeft.y(), qMax(free.top(), free.bottom() + 1 - outer.height())));
    window->move(topLeft);
}
