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

// Puts a window beside another one, on the side of the screen with room for it, level
// with its top, and wholly on the screen that holds that other window. Where neither
// side has room it stands at the edge of the side with more, over part of the other.
inline void placeBeside(QWidget* window, const QWidget* beside)
{
    // The size first: the one the window shows with, made smaller where the screen's
    // free area is smaller.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    placeOnScreen(window, beside);
    const QWidget* anchor = beside->window();
    QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect other = anchor->frameGeometry();
    const QRect inner = anchor->geometry();
    const QMargins frame(inner.left() - other.left(), inner.top() - other.top(), other.right() - inner.right(),
        other.bottom() - inner.bottom());
    const QSize outer = (window->isVisible() ? window->frameGeometry().size() : window->size().grownBy(frame));
    const int rightRoom = free.right() - other.right();
    const int leftRoom = other.left() - free.left();
    int x;
    if (rightRoom >= outer.width())
        x = other.right() + 1;
    else if (leftRoom >= outer.width())
        x = other.left() - outer.width();
    else
        x = rightRoom >= leftRoom ? free.right() + 1 - outer.width() : free.left();
    x = qBound(free.left(), x, qMax(free.left(), free.right() + 1 - outer.width()));
    const int y = qBound(free.top(), other.top(), qMax(free.top(), free.bottom() + 1 - outer.height()));
    window->move(x, y);
}
