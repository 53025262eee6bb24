/*
 * A self-deleting window that shows the user guide, read as GitHub-flavoured markdown from a
 * resource, in a text browser with a hidden find bar below it. After loading, nameHeadings() gives
 * each heading an anchor so the guide's internal links reach it. The find shortcut opens the bar.
 * Enter, Next, F3 and Previous search through find(), which wraps round once, and a label shows
 * "not found" on a miss. Escape hides an open find bar before it closes the window.
 */
#include "UserGuide.h"

#include "ui/common/WindowLook.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
// The size of a fresh window, in pixels; the user may resize it.
const QSize PreferredSize(720, 640);
}

UserGuide::UserGuide()
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("UserGuide"));
    setWindowTitle(QStringLiteral("TQ-480-VNX User Guide"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    // A null background skips the picture, so only the icon is set.
    applyWindowLook(this, nullptr);

    m_page = new QTextBrowser(this);
    m_page->setObjectName(QStringLiteral("GuideText"));
    // Outside links open in the system's browser; links inside the page scroll to their anchors.
    m_page->setOpenExternalLinks(true);
    m_page->setOpenLinks(true);
    m_page->setAccessibleName(QStringLiteral("User guide"));
    // An empty string from markdown() leaves an empty page.
    m_page->document()->setMarkdown(markdown(), QTextDocument::MarkdownDialectGitHub);
    // Must follow setMarkdown(), which replaces the document and with it any anchors set before.
    nameHeadings();
    m_page->moveCursor(QTextCursor::Start); // the page opens at its top

    m_findBar = new QWidget(this);
    auto* findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(0, 0, 0, 0);
    auto* findLabel = new QLabel(QStringLiteral("Find:"), m_findBar);
    m_findText = new QLineEdit(m_findBar);
    m_findText->setObjectName(QStringLiteral("GuideFind"));
    findLabel->setBuddy(m_findText);
    auto* next = new QPushButton(QStringLiteral("Next"), m_findBar);
    auto* previous = new QPushButton(QStringLiteral("Previous"), m_findBar);
    m_findResult = new QLabel(m_findBar);
    m_findResult->setObjectName(QStringLiteral("GuideFindResult"));
    findRow->addWidget(findLabel);
    findRow->addWidget(m_findText, 1);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(m_findResult);
    m_findBar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_page, 1);
    layout->addWidget(m_findBar);

    // Shared by every search trigger: a hit clears the result label and a miss shows "not found".
    const auto findNext = [this](bool backwards) {
        m_findResult->setText(find(m_findText->text(), backwards) ? QString() : QStringLiteral("not found"));
    };
    connect(m_findText, &QLineEdit::returnPressed, this, [findNext] { findNext(false); });
    connect(m_findText, &QLineEdit::textEdited, this, [this, findNext] {
        // Searching as the text is typed starts again from the top each time.
        m_page->moveCursor(QTextCursor::Start);
        findNext(false);
    });
    connect(next, &QPushButton::clicked, this, [findNext] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [findNext] { findNext(true); });
    // QKeySequence::Find is the platform's find key, Ctrl+F on most systems.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &UserGuide::showFindBar);
    // F3 searches forward with whatever the box holds, even while the bar is hidden.
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this, [findNext] { findNext(false); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        // Escape first closes the search, then the window.
        if (m_findBar->isVisible()) {
            m_findBar->hide();
            m_page->setFocus(Qt::OtherFocusReason);
        } else {
            close();
        }
    });
    resize(PreferredSize);
}

void UserGuide::nameHeadings()
{
    // The contents link to the headings by the names GitHub gives them ("#ports"); the
    // markdown reader names nothing, so each heading gets its name here.
    for (QTextBlock block = m_page->document()->begin(); block.isValid(); block = block.next()) {
        // Blocks that are not headings have level 0 and are skipped.
        if (block.blockFormat().headingLevel() == 0)
            continue;
        // Lower-cased, stripped of all but letters, digits, spaces and dashes, then spaces become
        // dashes: "Ports & Cables" gives "ports  cables", then "ports--cables".
        QString name = block.text().toLower();
        name.remove(QRegularExpression(QStringLiteral("[^a-z0-9 -]")));
        name.replace(u' ', u'-');
        QTextCursor cursor(block);
        // The whole block is selected and the anchor merges into its character format, leaving its
        // look unchanged.
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({ name });
        cursor.mergeCharFormat(anchor);
    }
}

QString UserGuide::markdown()
{
    QFile f(QStringLiteral(":/guide.md"));
    // A missing or unreadable resource gives an empty string, not an error.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString UserGuide::text() const
{
    return m_page->toPlainText();
}

void UserGuide::showFindBar()
{
    m_findBar->show();
    m_findText->setFocus(Qt::ShortcutFocusReason);
    m_findText->selectAll();
}

bool UserGuide::find(const QString& what, bool backwards)
{
    // An empty search finds nothing and leaves the cursor where it is, so a cleared box shows "not
    // found".
    if (what.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The browser searches from its cursor and selects the match, so the next call starts beyond
    // it.
    if (m_page->find(what, flags))
        return true;
    // Wrap around once.
    m_page->moveCursor(backwards ? QTextCursor::End : QTextCursor::Start);
    return m_page->find(what, flags);
}
