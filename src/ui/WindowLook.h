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

#include <QAbstractButton>
#include <QFontMetrics>

// The buttons keep their small fixed places; with a wide system font their captions are
// set a little smaller rather than cut off.
inline void fitButtonText(QAbstractButton* button, qreal smallestPoints = 6.5)
{
    QFont font = button->font();
    if (font.pointSizeF() <= 0)
        return;
    const int room = button->width() - 6;
    while (QFontMetrics(font).horizontalAdvance(button->text()) > room && font.pointSizeF() > smallestPoints)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    button->setFont(font);
}
