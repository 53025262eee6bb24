#pragma once

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// The look that every window of the program shares: its icon and the background picture
// behind its controls.
inline void applyWindowLook(QWidget* window, QLabel* background)
{
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/tq480vnx.png")));
    if (background) {
        background->setPixmap(QPixmap(QStringLiteral(":/pictures/background.png")));
        background->lower();
    }
}
