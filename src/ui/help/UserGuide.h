#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;

// The user guide: one page of the program's own documentation, the same text the
// README's sections link to, searchable with Ctrl+F.
class UserGuide : public QWidget {
    Q_OBJECT

public:
    UserGuide();

    QString text() const;
    // Finds the next place of the text from the current one, wrapping at the end;
    // false when it is nowhere.
    bool find(const QString& what, bool backwards = false);

    // The guide's source, as kept in the program's resources.
    static QString markdown();

private:
    void showFindBar();
    void nameHeadings();

    QTextBrowser* m_page = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findText = nullptr;
    QLabel* m_findResult = nullptr;
};
