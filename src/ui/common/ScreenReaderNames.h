#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

// Names for screen readers. A control with a caption of its own (a push button) is
// named by that caption, which Qt reads afresh, so the name follows it when it changes
// ("Upload" becomes "Uploading"); nothing is set for those. A control without a caption
// is named by the label beside it: as that label's buddy a box or list takes the label's
// current text. Check boxes and option buttons do not look at buddies, so they are given
// the label's text, which never changes.
inline void nameByLabel(QLabel* label, QWidget* control, const QString& description = QString())
{
    label->setBuddy(control);
    if (qobject_cast<QAbstractButton*>(control))
        control->setAccessibleName(label->text());
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}
