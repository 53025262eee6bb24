#include "StationTile.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <utility>

namespace {
// Colours chosen from a palette that holds for the common kinds of colour blindness,
// each with text dark or light enough for a contrast of at least 4.5 to 1. Done and
// failed differ in lightness too, and the word is always there.
struct Colours {
    QColor back;
    QColor text;
};
Colours coloursOf(StationTile::Look look)
{
    switch (look) {
    case StationTile::Look::Waiting:
        return { QColor(0xd9, 0xd9, 0xd9), QColor(0x1a, 0x1a, 0x1a) };
    case StationTile::Look::Programming:
        return { QColor(0x00, 0x5a, 0x9c), Qt::white };
    case StationTile::Look::Done:
        return { QColor(0x2f, 0xb5, 0x7f), QColor(0x0d, 0x0d, 0x0d) };
    case StationTile::Look::Failed:
        return { QColor(0xa8, 0x2b, 0x00), Qt::white };
    case StationTile::Look::PowerCycle:
        return { QColor(0xf0, 0xa8, 0x1c), QColor(0x0d, 0x0d, 0x0d) };
    }
    return { Qt::lightGray, Qt::black };
}

QFont sized(QFont font, qreal pixels, bool bold = false)
{
    font.setPixelSize(qMax(6, qRound(pixels)));
    font.setBold(bold);
    return font;
}

// Draws text wrapped into box, made smaller until all of it fits: a failure's reason is
// never cut off.
void drawWrapped(QPainter& p, const QRectF& box, const QString& text, QFont font)
{
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    while (font.pixelSize() > 7) {
        const QRectF need = QFontMetricsF(font).boundingRect(box, flags, text);
        if (need.height() <= box.height() && need.width() <= box.width() + 0.5)
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    p.setFont(font);
    p.drawText(box, flags, text);
}
} // namespace

StationTile::StationTile(const QString& label, const QString& port, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_port(port)
    , m_word(QStringLiteral("waiting"))
{
    setObjectName(QStringLiteral("StationTile"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::TabFocus);
    updateAccessibleName();
}

QColor StationTile::background(Look look)
{
    return coloursOf(look).back;
}

QColor StationTile::foreground(Look look)
{
    return coloursOf(look).text;
}

void StationTile::setState(Look look, const QString& word, const QString& detail)
{
    const bool changed = look != m_look || word != m_word;
    m_look = look;
    m_word = word;
    m_detail = detail;
    if (look != Look::Programming)
        m_progress = 0;
    updateAccessibleName();
    // A new state is on the screen before the station goes on: an operator across the
    // room waits for exactly this. Details of the same state follow with the next frame.
    m_changed = false;
    if (changed && isVisible())
        repaint();
    else
        update();
    if (changed) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
        Q_EMIT announced(accessibleName());
    }
}

void StationTile::setDetail(const QString& detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    updateSoon();
}

void StationTile::setProgress(double percent)
{
    const double bounded = qBound(0.0, percent, 100.0);
    if (bounded == m_progress)
        return;
    m_progress = bounded;
    m_barChanged = true;
}

void StationTile::updateSoon()
{
    // Progress comes with every answered byte, on every cable: the grid draws it a few
    // times a second for all tiles at once (refreshIfChanged), which costs the program next
    // to nothing. Changes of state are drawn at once.
    m_changed = true;
}

void StationTile::refreshIfChanged()
{
    const bool bar = std::exchange(m_barChanged, false);
    if (std::exchange(m_changed, false) || (bar && m_barArea.isEmpty()))
        update();
    else if (bar)
        update(m_barArea); // laying out and shaping the tile's text is most of a drawing
}

void StationTile::setCounts(int good, int failed, int interrupted, int powerCycle)
{
    m_good = good;
    m_failed = failed;
    m_interrupted = interrupted;
    m_powerCycle = powerCycle;
    updateAccessibleName();
    update();
}

void StationTile::setAction(const QString& action)
{
    if (action == m_action)
        return;
    m_action = action;
    updateAccessibleName();
    update();
}

QString StationTile::countsText() const
{
    QStringList parts { QStringLiteral("good %1").arg(m_good), QStringLiteral("failed %1").arg(m_failed) };
    if (m_interrupted)
        parts << QStringLiteral("interrupted %1").arg(m_interrupted);
    if (m_powerCycle)
        parts << QStringLiteral("needs power cycle %1").arg(m_powerCycle);
    return parts.join(QStringLiteral("   "));
}

void StationTile::setLastResult(const QString& last)
{
    m_last = last;
    updateAccessibleName();
}

void StationTile::setPort(const QString& port)
{
    m_port = port;
    update();
}

void StationTile::updateAccessibleName()
{
    QString name = QStringLiteral("%1: %2").arg(m_label, m_word);
    if (!m_last.isEmpty())
        name += QStringLiteral(", last unit %1").arg(m_last);
    setAccessibleName(name);
    QString counts = QStringLiteral("%1 good, %2 failed").arg(m_good).arg(m_failed);
    if (m_interrupted)
        counts += QStringLiteral(", %1 interrupted").arg(m_interrupted);
    if (m_powerCycle)
        counts += QStringLiteral(", %1 needs power cycle").arg(m_powerCycle);
    setAccessibleDescription(
        QStringLiteral("%1. %2. %3%4")
            .arg(m_port, counts, m_action.isEmpty() ? QString() : m_action + QStringLiteral(". "), m_detail));
}

void StationTile::drawIcon(QPainter& p, const QRectF& box) const
{
    // Failed: a cross in a circle. Needs power cycle: the power symbol. Drawn as lines so
    // that they are sharp at any size.
    const QColor ink = foreground(m_look);
    QPen pen(ink, box.width() * 0.12, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF inner = box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1, -box.height() * 0.1);
    if (m_look == Look::Failed) {
        p.drawEllipse(inner);
        const qreal d = inner.width() * 0.22;
        const QPointF c = inner.center();
        p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        p.drawLine(c + QPointF(d, -d), c + QPointF(-d, d));
    } else if (m_look == Look::PowerCycle) {
        p.drawArc(inner, (90 + 35) * 16, (360 - 70) * 16);
        p.drawLine(QPointF(inner.center().x(), inner.top() - box.height() * 0.05), inner.center());
    }
}

void StationTile::drawBar(QPainter& p, const QRectF& bar) const
{
    const QColor ink = coloursOf(m_look).text;
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar);
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * m_progress / 100.0, bar.height()), ink);
}

void StationTile::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Colours c = coloursOf(m_look);
    if (m_look == Look::Programming && !m_barArea.isEmpty() && m_barArea.contains(event->rect())) {
        p.fillRect(m_barArea, c.back);
        drawBar(p, QRectF(m_barArea).adjusted(BarMargin, BarMargin, -BarMargin, -BarMargin));
        return;
    }
    m_barArea = QRect();
    const QRectF tile = QRectF(rect()).adjusted(3, 3, -3, -3);
    const qreal unit = qMin(tile.height(), tile.width() * 0.75);
    const qreal pad = unit * 0.06;

    p.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : c.back.darker(140), hasFocus() ? 4 : 2));
    p.setBrush(c.back);
    p.drawRoundedRect(tile, unit * 0.04, unit * 0.04);
    p.setPen(c.text);

    QRectF body = tile.adjusted(pad, pad * 0.6, -pad, -pad * 0.6);
    const bool withIcon = m_look == Look::Failed || m_look == Look::PowerCycle;
    const qreal iconSize = unit * 0.2;

    // The label, as large as the tile allows.
    const QFont base = font();
    QFont labelFont = sized(base, unit * 0.2, true);
    const qreal labelRoom = body.width() - (withIcon ? iconSize + pad : 0);
    while (QFontMetricsF(labelFont).horizontalAdvance(m_label) > labelRoom && labelFont.pixelSize() > 8)
        labelFont.setPixelSize(labelFont.pixelSize() - 1);
    p.setFont(labelFont);
    const qreal labelHeight = QFontMetricsF(labelFont).height();
    p.drawText(QRectF(body.left(), body.top(), labelRoom, labelHeight), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    if (withIcon)
        drawIcon(p, QRectF(body.right() - iconSize, body.top(), iconSize, iconSize));
    body.setTop(body.top() + labelHeight);

    // The port, small.
    const QFont portFont = sized(base, unit * 0.065);
    p.setFont(portFont);
    const qreal portHeight = QFontMetricsF(portFont).height();
    p.drawText(QRectF(body.left(), body.top(), body.width(), portHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(portFont).elidedText(m_port, Qt::ElideMiddle, body.width()));
    body.setTop(body.top() + portHeight + pad * 0.3);

    // The counts at the bottom.
    const QFont countFont = sized(base, unit * 0.075, true);
    const qreal countHeight = QFontMetricsF(countFont).height();
    const QRectF counts(body.left(), body.bottom() - countHeight, body.width(), countHeight);
    p.setFont(countFont);
    p.drawText(counts, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(countFont).elidedText(countsText(), Qt::ElideRight, counts.width()));
    body.setBottom(counts.top() - pad * 0.3);

    // What to do comes first, in the large type, the state's word and reason below it;
    // else the state's word, then the bar while programming, then the detail.
    const QFont wordFont = sized(base, unit * 0.13, true);
    if (!m_action.isEmpty() && m_look != Look::Programming) {
        const QFontMetricsF fm(wordFont);
        const QRectF actionBox(body.left(), body.top(), body.width(), qMin(body.height() * 0.6, fm.height() * 2.2));
        QFont actionFont = wordFont;
        // The action wraps to two lines and shrinks only as far as it must.
        while (actionFont.pixelSize() > 8) {
            const QRectF need = QFontMetricsF(actionFont)
                                    .boundingRect(actionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_action);
            if (need.height() <= actionBox.height() && need.width() <= actionBox.width() + 0.5)
                break;
            actionFont.setPixelSize(actionFont.pixelSize() - 1);
        }
        p.setFont(actionFont);
        const QRectF used = QFontMetricsF(actionFont)
                                .boundingRect(actionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_action);
        p.drawText(actionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_action);
        body.setTop(body.top() + used.height() + pad * 0.3);
        const QString why = m_detail.isEmpty() ? m_word : m_word + QStringLiteral(": ") + m_detail;
        if (body.height() > 6)
            drawWrapped(p, body, why, sized(base, unit * 0.07));
        return;
    }
    p.setFont(wordFont);
    const qreal wordHeight = QFontMetricsF(wordFont).height();
    p.drawText(QRectF(body.left(), body.top(), body.width(), wordHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(wordFont).elidedText(m_word, Qt::ElideRight, body.width()));
    body.setTop(body.top() + wordHeight + pad * 0.2);
    if (m_look == Look::Programming) {
        // Whole pixels, so that the bar drawn alone later lies exactly where this one does.
        const QRectF bar = QRectF(body.left(), body.top(), body.width(), unit * 0.07).toAlignedRect();
        drawBar(p, bar);
        // Drawn alone later only where the margin it repaints (the pen's edge) stays clear
        // of the word above and the detail below; a small tile is drawn whole.
        const qreal above = bar.top() - (body.top() - pad * 0.2);
        if (above >= BarMargin + 0.5 && pad * 0.3 >= BarMargin + 0.5)
            m_barArea = bar.toRect().adjusted(-BarMargin, -BarMargin, BarMargin, BarMargin);
        body.setTop(bar.bottom() + pad * 0.3);
        p.setPen(c.text);
    }
    if (!m_detail.isEmpty() && body.height() > 6)
        drawWrapped(p, body, m_detail, sized(base, unit * 0.07));
}
