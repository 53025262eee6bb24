#pragma once

#include <QPointer>
#include <QWidget>

// A frame around whichever of the watched controls has the keyboard focus, drawn the
// same on every control whatever the style draws of its own (picture buttons and check
// boxes without text draw nothing). The watched controls share one parent, which is
// this frame's parent.
class FocusFrame : public QWidget {
    Q_OBJECT

public:
    explicit FocusFrame(QWidget* parent);
    void watch(QWidget* control);
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* control);
    QPointer<QWidget> m_target;
};
