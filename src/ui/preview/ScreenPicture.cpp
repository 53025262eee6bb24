/*
 * Holds the page, state, background and flash phase of one preview screen and repaints through
 * ScreenPainter whenever any of them changes. Painting fills the whole widget dark and lets the
 * painter draw the 4:3 frame inside it.
 */
#include "ScreenPicture.h"

#include <QPainter>

ScreenPicture::ScreenPicture(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Opaque painting is allowed because paintEvent covers every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScreenPicture::setProfile(const Screen::Profile& profile)
{
    m_painter = ScreenPainter(profile);
    update();
}

void ScreenPicture::setPage(const Screen::Page& page, const Screen::State& state)
{
    m_page = page;
    m_state = state;
    // What a screen reader can say of a picture: its rows of text.
    QStringList lines;
    // Blank rows are skipped but keep their place numbers: rows "HELLO", "", "X" read "row 1:
    // HELLO; row 3: X".
    const QStringList rows = page.textRows();
    for (int r = 0; r < rows.size(); ++r)
        if (!rows[r].trimmed().isEmpty())
            lines << QStringLiteral("row %1: %2").arg(r + 1).arg(rows[r].trimmed());
    setAccessibleDescription(lines.isEmpty() ? tr("nothing on the screen") : lines.join(QStringLiteral("; ")));
    update();
}

void ScreenPicture::setBackground(const QImage& picture)
{
    m_background = picture;
    update();
}

void ScreenPicture::setFlashOn(bool on)
{
    if (m_flashOn == on)
        return;
    m_flashOn = on;
    update();
}

bool ScreenPicture::hasFlashingCells() const
{
    // Rows are counted from 1 and columns from 0, as the page indexes its cells.
    for (int r = 1; r <= m_page.rows(); ++r)
        for (int c = 0; c < m_page.columns(); ++c)
            if (m_page.cell(r, c).used && m_page.cell(r, c).flash)
                return true;
    return false;
}

void ScreenPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Around the 4:3 frame, black as on a monitor.
    p.fillRect(rect(), QColor(0x10, 0x10, 0x12));
    m_painter.paint(p, ScreenPainter::frameIn(QRectF(rect())), m_page, m_state, m_flashOn, m_background);
}
