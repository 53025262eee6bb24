/*
 * Draws a dotted rectangle two pixels outside whichever watched control has focus, following it as
 * it moves or resizes and hiding when it loses focus or is hidden. It takes no mouse input and no
 * focus, so it never steals either from the control it frames.
 */
#include "FocusFrame.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int Margin = 2;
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
    // The control's geometry is in its parent's coordinates, so the frame only lines up if it
    // shares that parent; raising keeps it drawn above the control.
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
    // The event always goes on to the control, so filtering changes nothing in how the control
    // behaves.
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    p.setPen(pen);
    // Trimming one pixel from the right and bottom keeps the whole line inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
