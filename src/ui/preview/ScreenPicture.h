#pragma once

#include "preview/ScreenPainter.h"

#include <QImage>
#include <QWidget>

// The video frame with the text area over it, always 4:3. It paints at the screen's own
// resolution, so that the characters stay sharp at any scale.
class ScreenPicture : public QWidget {
    Q_OBJECT

public:
    explicit ScreenPicture(QWidget* parent = nullptr);

    void setProfile(const Screen::Profile& profile);
    void setPage(const Screen::Page& page, const Screen::State& state);
    void setBackground(const QImage& picture);
    void setFlashOn(bool on);

    const Screen::Page& page() const { return m_page; }
    bool hasFlashingCells() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 4; }
    QSize sizeHint() const override { return QSize(640, 480); }
    QSize minimumSizeHint() const override { return QSize(320, 240); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenPainter m_painter;
    Screen::Page m_page;
    Screen::State m_state;
    QImage m_background;
    bool m_flashOn = true;
};
