#pragma once

#include "ScreenModel.h"

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

// Draws a page of the screen model over a video frame: the preview window paints with
// it, and the command line makes its pictures with it. Everything is drawn from shapes
// and text at the painter's own resolution, so that it stays sharp at any scale.
class ScreenPainter {
public:
    explicit ScreenPainter(Screen::Profile profile = Screen::Profile::defaults());

    // The 4:3 frame that fits centred in the rectangle.
    static QRectF frameIn(const QRectF& area);
    // The cell at screen row and column, with the text area moved by Horz Pos.
    QRectF cellRect(const QRectF& frame, int row, int column, int horizontal = 0) const;

    // The background (or the test picture when it is null) filling the frame, the outline
    // of the text area and of the window when guides are on, and the characters; those
    // that flash are left out while flashOn is false.
    void paint(QPainter& p, const QRectF& frame, const Screen::Page& page, const Screen::State& state, bool flashOn,
        const QImage& background = QImage(), bool guides = true) const;
    QImage render(QSize size, const Screen::Page& page, const Screen::State& state, bool flashOn = true,
        const QImage& background = QImage()) const;

    // A neutral picture in place of the user's video: a dark grey ramp.
    static void paintTestPicture(QPainter& p, const QRectF& frame);

    // The ten strings on one sheet, two across, each with its title above it.
    QImage sheet(const std::vector<Screen::StringPreview>& strings, const QStringList& titles) const;

private:
    void paintCell(QPainter& p, const QRectF& rect, const Screen::Cell& cell, bool flashOn) const;

    Screen::Profile m_profile;
};
