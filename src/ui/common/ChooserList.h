#pragma once

#include <QObject>

class QComboBox;

// A drop-down list whose pick acts at once (a port is taken, a configuration replaces
// the edits, a file is overwritten) must not pick while the user only browses it. With
// this filter the wheel, the arrow keys and typed letters only move the selection of the
// closed list; a click on an entry of the open list, or Enter, chooses (activated()).
class ChooserList : public QObject {
    Q_OBJECT

public:
    static void install(QComboBox* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
