#include "FocusFrame.h"

#include <QEvent>
#include <QPainter>

namespace {
// Two pixels of the window's blue just outside the control: plain to see on the grey,
// and drawn in device pixels twice as wide on a screen scaled to 200 %.
constexpr int Margin = 3;
constexpr int Width = 2;
const QColor FrameColour(0, 0, 255);
}

FocusFrame::FocusFrame(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FocusFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusFrame::watch(QWidget* control)
{
    control->installEventFilter(this);
}

void FocusFrame::follow(QWidget* control)
{
    m_target = control;
    if (!control) {
        hide();
        return;
    }
    setGeometry(control->geometry().adjusted(-Margin, -Margin, Margin, Margin));
    show();
    raise();
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        follow(control);
        break;
    case QEvent::FocusOut:
        if (control == m_target)
            follow(nullptr);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (control == m_target)
            follow(control);
        break;
    case QEvent::Hide:
        if (control == m_target)
            follow(nullptr);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPen pen(FrameColour);
    pen.setWidth(Width);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // The pen straddles the path: inset by half its width so that both pixels show.
    p.drawRect(QRectF(rect()).adjusted(Width / 2.0, Width / 2.0, -Width / 2.0, -Width / 2.0));
}
