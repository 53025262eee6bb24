/*
 * Turns a screen page and its state into a picture. frameIn fits a centred 4:3 frame into an area,
 * and cellRect maps a screen row and column to a rectangle inside the frame's inner 80%, shifted
 * right by the Horz Pos state. paint fills the frame with a background, draws the guide outlines,
 * then hands each starting cell to paintCell, which draws its box, shadow, glyph and marks. render
 * and sheet create images and draw into them with paint. All geometry comes from the profile's
 * rows, columns and horizontal step, and every colour comes from its "#rrggbb" texts.
 */
#include "ScreenPainter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The text area covers the middle of the picture, as titles keep inside the safe area.
constexpr double AreaMargin = 0.1;

// Parses a profile colour text, which the profile reader only accepts in the "#rrggbb" form.
QColor colourOf(const QString& hex)
{
    return QColor::fromString(hex);
}

} // namespace

ScreenPainter::ScreenPainter(Screen::Profile profile)
    : m_profile(std::move(profile))
{
}

QRectF ScreenPainter::frameIn(const QRectF& area)
{
    // Tries the full width first and takes three quarters of it as the height; if that is too
    // tall, the full height sets the width. Example: for an 800x400 area, h = 600 is too tall, so
    // h = 400 and w = 533.3, placed 133.3 px from the left.
    double w = area.width();
    double h = w * 3 / 4;
    if (h > area.height()) {
        h = area.height();
        w = h * 4 / 3;
    }
    return QRectF(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

QRectF ScreenPainter::cellRect(const QRectF& frame, int row, int column, int horizontal) const
{
    // The text area is the frame less a 10% margin on each side, split evenly. Example: a 480x360
    // frame with 32 columns and 13 rows gives cells of 12 x 22.15 px.
    const double cellW = frame.width() * (1 - 2 * AreaMargin) / m_profile.columns;
    const double cellH = frame.height() * (1 - 2 * AreaMargin) / m_profile.rows;
    // Each Horz Pos step moves the area by horizontalStep cells. With the default step of 0.25,
    // four steps move it one whole column (12 px in the example above).
    const double left = frame.x() + frame.width() * AreaMargin + horizontal * m_profile.horizontalStep * cellW;
    const double top = frame.y() + frame.height() * AreaMargin;
    // Screen rows count from 1, so row 1 sits at the top of the text area.
    return QRectF(left + column * cellW, top + (row - 1) * cellH, cellW, cellH);
}

void ScreenPainter::paintTestPicture(QPainter& p, const QRectF& frame)
{
    QLinearGradient ramp(frame.topLeft(), frame.bottomRight());
    ramp.setColorAt(0, QColor(0x5a, 0x62, 0x6e));
    ramp.setColorAt(1, QColor(0x2e, 0x33, 0x3a));
    p.fillRect(frame, ramp);
    // A few soft bands, so that both white and black characters show against it.
    const double band = frame.height() / 8;
    // Draws bands on the 1st, 3rd, 5th and 7th eighths of the height, each at a low alpha.
    for (int i = 0; i < 8; i += 2)
        p.fillRect(QRectF(frame.x(), frame.y() + i * band, frame.width(), band), QColor(255, 255, 255, 14));
}

void ScreenPainter::paint(QPainter& p, const QRectF& frame, const Screen::Page& page, const Screen::State& state,
    bool flashOn, const QImage& background, bool guides) const
{
    // Saving here and restoring at the end keeps the clip and render hints from reaching the
    // caller's painter.
    p.save();
    p.setClipRect(frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (background.isNull()) {
        paintTestPicture(p, frame);
    } else {
        // Filled, not stretched: the picture is cut to 4:3 around its middle.
        const QSizeF size = QSizeF(background.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // Scaling by expanding makes the image cover the whole frame, and the clip set above cuts
        // what overflows. Example: 1920x1080 into 480x360 scales to 640x360, and 80 px are cut
        // from each side.
        p.drawImage(QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                        size.height()),
            background);
    }
    // The same horizontal offset is used for the guides and the characters, so both move together.
    const int h = state.horizontal;
    if (guides) {
        QPen pen(QColor(255, 255, 255, 70), 0, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The outline of the text area is the union of its top-left and bottom-right cells.
        p.drawRect(cellRect(frame, 1, 0, h).united(cellRect(frame, m_profile.rows, m_profile.columns - 1, h)));
        // The window is clamped to screen rows 1 to rows. Example: base 12 with 4 rows on a 13-row
        // screen outlines rows 12 to 13. A window wholly off screen gives first > last and draws
        // no outline.
        const int first = std::max(1, state.base);
        const int last = std::min(m_profile.rows, state.base + state.rows - 1);
        if (first <= last) {
            pen.setColor(QColor(120, 220, 255, 110));
            p.setPen(pen);
            p.drawRect(cellRect(frame, first, 0, h).united(cellRect(frame, last, m_profile.columns - 1, h)));
        }
    }
    for (int r = 1; r <= page.rows(); ++r) {
        for (int c = 0; c < page.columns(); ++c) {
            const Screen::Cell& cell = page.cell(r, c);
            // Only the cell where a character starts is drawn. Widening its rectangle by the
            // character's width also covers the second half.
            if (!cell.used)
                continue;
            QRectF rect = cellRect(frame, r, c, h);
            rect.setWidth(rect.width() * cell.width);
            paintCell(p, rect, cell, flashOn);
        }
    }
    p.restore();
}

void ScreenPainter::paintCell(QPainter& p, const QRectF& rect, const Screen::Cell& cell, bool flashOn) const
{
    const QColor ink = colourOf(cell.colour == Screen::Colour::White ? m_profile.white : m_profile.black);
    // The box is filled before the flash test, so a flashing character keeps its box while its
    // glyph is off.
    if (cell.background == Screen::Background::Box) {
        // Without smoothing, neighbouring boxes meet on the same pixel and leave no seam.
        p.save();
        // Without antialiasing, neighbouring boxes meet on the same pixel and leave no seam.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(rect, colourOf(m_profile.box));
        p.restore();
    }
    if (cell.flash && !flashOn)
        return;

    // The width of one single cell, even when the rectangle spans two.
    const double cellW = rect.width() / cell.width;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPixelSize(std::max(1, int(rect.height() * 0.78)));
    // The glyph as a path, stretched across a double-width cell.
    QPainterPath glyph;
    // The byte is taken as a Latin-1 character. An unknown byte is drawn as "?" inside a frame.
    const QString text = cell.knownGlyph ? QString(QChar(cell.byte)) : QStringLiteral("?");
    glyph.addText(0, 0, font, text);
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    QTransform t;
    // Offsets are scaled by the character width because the glyph itself is stretched. Example:
    // cellW 12, advance 10 and width 2 give a 2 px offset, centring the 20 px glyph in 24 px. The
    // baseline sits at 80% of the height. Scaling applies before the translation.
    t.translate(rect.x() + (cellW - advance) * cell.width / 2, rect.y() + rect.height() * 0.8);
    t.scale(cell.width, 1);
    glyph = t.map(glyph);

    QPainterPath marks; // underline and the frame of a character without glyph
    const double stroke = std::max(1.0, rect.height() * 0.07);
    // The underline spans the whole rectangle, both halves of a double-width character included.
    if (cell.underline)
        marks.addRect(QRectF(rect.x(), rect.bottom() - stroke * 1.5, rect.width(), stroke));
    if (!cell.knownGlyph) {
        const QRectF outer = rect.adjusted(stroke, stroke, -stroke, -stroke);
        // Two nested rectangles filled odd-even leave a hollow frame 0.7 of a stroke thick.
        marks.addRect(outer);
        marks.addRect(outer.adjusted(stroke * 0.7, stroke * 0.7, -stroke * 0.7, -stroke * 0.7));
        marks.setFillRule(Qt::OddEvenFill);
    }

    if (cell.background == Screen::Background::Shadow) {
        // The shadow falls down and to the right, at least one pixel each way. It is painted first
        // so the ink covers it.
        const QPointF offset(std::max(1.0, cellW * 0.12), std::max(1.0, rect.height() * 0.06));
        p.fillPath(glyph.translated(offset), colourOf(m_profile.shadow));
        p.fillPath(marks.translated(offset), colourOf(m_profile.shadow));
    }
    p.fillPath(glyph, ink);
    p.fillPath(marks, ink);
}

QImage ScreenPainter::render(
    QSize size, const Screen::Page& page, const Screen::State& state, bool flashOn, const QImage& background) const
{
    // The image is filled black, so bars outside the 4:3 frame stay black.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    paint(p, frameIn(QRectF(QPointF(0, 0), QSizeF(size))), page, state, flashOn, background);
    return image;
}

QImage ScreenPainter::sheet(const std::vector<Screen::StringPreview>& strings, const QStringList& titles) const
{
    const QSize frame(480, 360);
    const int caption = 26;
    const int gap = 12;
    const int across = 2;
    // Rounds up: 10 strings give 5 rows. That makes an image 996 px wide and 2002 px tall.
    const int down = int((strings.size() + across - 1) / across);
    QImage image(across * frame.width() + (across + 1) * gap, down * (frame.height() + caption + gap) + gap,
        QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x22, 0x26));
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    p.setFont(font);
    for (size_t i = 0; i < strings.size(); ++i) {
        const Screen::StringPreview& s = strings[i];
        const int x = gap + int(i % across) * (frame.width() + gap);
        const int y = gap + int(i / across) * (frame.height() + caption + gap);
        // A string without a title gets only its duration and its warning count.
        QString title = i < size_t(titles.size()) ? titles[int(i)] : QString();
        title += QStringLiteral("  -  %1").arg(Screen::durationText(s.durationMs));
        if (!s.warnings.empty())
            title += QStringLiteral("  -  %1 warning%2").arg(s.warnings.size()).arg(s.warnings.size() == 1 ? "" : "s");
        p.setPen(QColor(0xe8, 0xe8, 0xe8));
        p.drawText(QRect(x, y, frame.width(), caption), Qt::AlignLeft | Qt::AlignVCenter, title);
        // Flashing characters are shown, and the test picture stands in for the video.
        paint(p, QRectF(x, y + caption, frame.width(), frame.height()), s.page, s.state, true);
    }
    return image;
}
