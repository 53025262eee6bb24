#pragma once

#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// A picture drawn for the pixel density of the screen the widget is on, so that it stays
// sharp when the desktop scales windows by 150 % or 200 %. The pictures are SVGs; one
// read at its own size would be enlarged, and blurred, on such a screen.
inline QPixmap sharpPicture(const QString& path, const QSize& size, qreal devicePixelRatio)
{
    QImageReader reader(path);
    reader.setScaledSize(size * devicePixelRatio);
    QPixmap picture = QPixmap::fromImage(reader.read());
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

inline void showSharpPicture(QLabel* label, const QString& path)
{
    label->setPixmap(sharpPicture(path, label->size(), label->devicePixelRatioF()));
}

// A button faced by a picture, as Show Config and Upload are.
inline QString buttonPictureStyle(const QString& picture)
{
    return QStringLiteral("QPushButton { border: 1px solid #606060; border-radius: 3px; border-image: url(%1); }")
        .arg(picture);
}

// The look that every window of the program shares: its icon and the background picture
// behind its controls.
inline void applyWindowLook(QWidget* window, QLabel* background)
{
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/tq480vnx.svg")));
    if (background) {
        showSharpPicture(background, QStringLiteral(":/pictures/background.svg"));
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
