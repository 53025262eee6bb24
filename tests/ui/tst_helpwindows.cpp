/*
 * Checks the User Guide and About windows, and where the other windows open, on a fresh main
 * window from a WindowFixture built in init and dropped in cleanup. openGuide presses F1 and waits
 * until the guide is exposed and active, returning null if either wait fails, so tests that use it
 * start with keyboard focus inside the guide. The guide's text, anchor links, Ctrl+F search and
 * Escape are driven through child widgets found by object name. The README's links into the guide
 * are matched against anchors built from the guide's level-two headings. The last test parks the
 * main window mostly off its screen and requires each opened window's frame to lie within the
 * screen's available area.
 */
#include "ui/report/Configuration.h"
#include "ui/help/Help_form.h"
#include "ui/files/OpenFile.h"
#include "ui/files/SaveFile.h"
#include "ui/help/UserGuide.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "config/ConfigFile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <memory>

// Help › User Guide and About, and every window opening whole on the main window's screen.
class TestHelpWindows : public QObject {
    Q_OBJECT

private:
    // Rebuilt in init and reset in cleanup, so each test starts with a new main window and its own
    // scripted boxes.
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;

    // F1 goes to the main window. userGuideIfLoaded is null until the guide exists, so a failed
    // open gives null for the caller's QVERIFY instead of a crash here.
    UserGuide* openGuide()
    {
        QTest::keyClick(form, Qt::Key_F1);
        UserGuide* guide = fx->program().userGuideIfLoaded();
        if (!guide || !QTest::qWaitForWindowExposed(guide))
            return nullptr;
        // Activating the guide and waiting for it lets later key clicks sent to
        // QApplication::focusWidget() land in the guide and not in the main window.
        guide->activateWindow();
        return QTest::qWaitForWindowActive(guide) ? guide : nullptr;
    }
    // Reads the README two folders above TQ_DATA_DIR; if the file cannot be opened the result is
    // empty, which readmeLinksIntoTheGuide rejects.
    static QString readme()
    {
        QFile f(QStringLiteral(TQ_DATA_DIR "/../../README.md"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(50);
        form = fx->activeMainWindow();
        QVERIFY(form);
    }
    void cleanup() { fx.reset(); }

    void f1OpensTheGuide()
    {
        UserGuide* guide = openGuide();
        // Each listed phrase must appear in the guide text, and a failed check names the phrase.
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(guide->windowTitle(), QStringLiteral("TQ-480-VNX User Guide"));
        // What the guide covers, from the one source the README links into.
        for (const char* part : { "Editing a string", "Display commands and their parameters", "Undo, copy and paste",
                 "Files", "Messages", "Ports", "Permissions", "Latency", "The keyboard", "Cursor Pos", "0 \u2013 32",
                 "Upload completed successfully!", "The screen preview", "The production station" })
            QVERIFY2(guide->text().contains(QString::fromUtf8(part)), part);
        QVERIFY(!guide->text().contains(QLatin1String("## "))); // drawn, not shown as markdown
        // The contents lead to their headings.
        auto* page = guide->findChild<QTextBrowser*>(QStringLiteral("GuideText"));
        // The page opens at the top; following the "#latency" anchor must scroll it down.
        QCOMPARE(page->verticalScrollBar()->value(), 0);
        page->setSource(QUrl(QStringLiteral("#latency")));
        QVERIFY(page->verticalScrollBar()->value() > 0);
        // Help › Content is still the device's page.
        QVERIFY(!fx->program().helpFormIfLoaded());
    }

    // The screen preview, with its assumptions and profile, and the production station
    // are found with Ctrl+F, each in a section of its own.
    void theGuideCoversThePreviewAndTheStation_data()
    {
        // Each row pairs the words typed into the search box with the level-two heading under
        // which a match must eventually be found.
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("section");
        QTest::newRow("preview") << "preview"
                                 << "The screen preview";
        QTest::newRow("approximate") << "approximate"
                                     << "The screen preview";
        QTest::newRow("profile") << "screen-profile.json"
                                 << "The screen preview";
        QTest::newRow("station") << "station"
                                 << "The production station";
        QTest::newRow("record") << "--record"
                                << "The production station";
        QTest::newRow("started alone") << "--station"
                                       << "The production station";
        QTest::newRow("a table's end") << "Table done"
                                       << "The production station";
        QTest::newRow("a field") << "CAM {camera}"
                                 << "Fields: each unit its own text";
        QTest::newRow("the preview's table") << "No Table"
                                             << "Fields: each unit its own text";
    }
    void theGuideCoversThePreviewAndTheStation()
    {
        QFETCH(QString, words);
        QFETCH(QString, section);
        UserGuide* guide = openGuide();
        QVERIFY(guide);
        // Ctrl+F goes to whatever has focus, which openGuide left inside the guide.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        auto* find = guide->findChild<QLineEdit*>(QStringLiteral("GuideFind"));
        QTest::keyClicks(find, words);
        auto* page = guide->findChild<QTextBrowser*>(QStringLiteral("GuideText"));
        // An empty result label means the words were found.
        QCOMPARE(guide->findChild<QLabel*>(QStringLiteral("GuideFindResult"))->text(), QString());
        // The selected match is compared without case, so a match written with other capitals
        // still counts.
        QCOMPARE(page->textCursor().selectedText().toLower(), words.toLower());
        // Found again and again, the words reach the section about them.
        bool inSection = false;
        // Return in the search box moves to the next match, tried up to 40 times. After each step
        // the loop walks back from the block holding the selection to the nearest level-two
        // heading and compares its text with the row's section.
        for (int i = 0; i < 40 && !inSection; ++i) {
            QTextBlock block = page->textCursor().block();
            // previous() on the first block gives an invalid block, so a match above every
            // level-two heading never counts as in the section.
            while (block.isValid() && block.blockFormat().headingLevel() != 2)
                block = block.previous();
            inSection = block.isValid() && block.text() == section;
            if (!inSection)
                QTest::keyClick(find, Qt::Key_Return);
        }
        QVERIFY2(inSection, qPrintable(words));
    }

    void ctrlFSearchesTheGuide()
    {
        UserGuide* guide = openGuide();
        QVERIFY(guide);
        auto* find = guide->findChild<QLineEdit*>(QStringLiteral("GuideFind"));
        // The search box stays hidden until Ctrl+F shows it and gives it focus.
        QVERIFY(!find->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(find->isVisible());
        QCOMPARE(QApplication::focusWidget(), find);
        QTest::keyClicks(find, QStringLiteral("latency_timer"));
        auto* page = guide->findChild<QTextBrowser*>(QStringLiteral("GuideText"));
        // Typing alone selects the match, with no Return pressed.
        QCOMPARE(page->textCursor().selectedText(), QStringLiteral("latency_timer"));
        auto* result = guide->findChild<QLabel*>(QStringLiteral("GuideFindResult"));
        QCOMPARE(result->text(), QString());
        find->clear();
        QTest::keyClicks(find, QStringLiteral("no such words"));
        QCOMPARE(result->text(), QStringLiteral("not found"));
        // Escape closes the search, then the window.
        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!find->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // QTRY_VERIFY polls until the guide is no longer loaded, giving the close time to finish.
        QTRY_VERIFY(!fx->program().userGuideIfLoaded());
    }

    // Every link of the README into the guide leads to one of its headings.
    void readmeLinksIntoTheGuide()
    {
        const QString text = readme();
        QVERIFY(!text.isEmpty());
        QStringList anchors;
        // Turns each "## " heading into an anchor: "## Undo, copy and paste" becomes "undo, copy
        // and paste" in lower case, loses its comma to become "undo copy and paste", then
        // "undo-copy-and-paste".
        for (const QString& line : UserGuide::markdown().split(u'\n')) {
            if (!line.startsWith(QLatin1String("## ")))
                continue;
            QString a = line.mid(3).toLower();
            a.remove(QRegularExpression(QStringLiteral("[^a-z0-9 -]")));
            anchors << a.replace(u' ', u'-');
        }
        // Matches README links of the form docs/guide.md#anchor and captures the anchor.
        const QRegularExpression link(QStringLiteral(R"(docs/guide\.md#([a-z0-9-]+))"));
        int links = 0;
        for (auto m = link.globalMatch(text); m.hasNext(); ++links) {
            const QString anchor = m.next().captured(1);
            QVERIFY2(anchors.contains(anchor), qPrintable(anchor));
        }
        // At least three links must be found, so a README with no links into the guide fails
        // instead of passing with nothing checked.
        QVERIFY(links >= 3);
    }

    void aboutNamesVersionBuildLicenceAndFolder()
    {
        // The About action shows exactly one scripted box, whose text must name the version,
        // build, licence and the configuration folder.
        form->findChild<QAction*>(QStringLiteral("About"))->trigger();
        QCOMPARE(fx->boxes.boxes.size(), 1);
        const auto& box = fx->boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("About TQ-480-VNX"));
        QVERIFY(box.text.contains(QStringLiteral("version 2.1")));
        QVERIFY(box.text.contains(QStringLiteral("Build ")));
        QVERIFY(box.text.contains(QStringLiteral("Licence: ")));
        QVERIFY(box.text.contains(ConfigFile::ConfigFolder()));
    }

    // With the main window in a corner, every other window still opens whole on its screen.
    void windowsOpenOnTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        // One row for each window the main window can open.
        for (const char* w : { "help", "guide", "report", "save", "load" })
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void windowsOpenOnTheScreen()
    {
        QFETCH(QString, window);
        const QRect screen = form->screen()->availableGeometry();
        // Puts the frame's top-left corner one third of the frame inside the available area's
        // right and bottom edges. With an area at 0,0 sized 1920x1040 and a 900x600 frame, the
        // move is to 1619,839, leaving only about 300x200 of the main window on screen.
        form->move(
            screen.right() - form->frameGeometry().width() / 3, screen.bottom() - form->frameGeometry().height() / 3);
        QWidget* w = nullptr;
        // Each branch opens its window through the main window's own slot or action, then fetches
        // it from the program.
        if (window == QLatin1String("help")) {
            form->Content_Click();
            w = fx->program().helpFormIfLoaded();
        } else if (window == QLatin1String("guide")) {
            form->findChild<QAction*>(QStringLiteral("UserGuide"))->trigger();
            w = fx->program().userGuideIfLoaded();
        } else if (window == QLatin1String("report")) {
            form->ShowConfig_Click();
            w = fx->program().configurationIfLoaded();
        } else if (window == QLatin1String("save")) {
            form->Save_click();
            w = fx->program().saveFileIfLoaded();
        } else {
            form->Load_Click();
            w = fx->program().openFileIfLoaded();
        }
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        // The whole frame, title bar included, must lie inside the available area; on failure the
        // message gives the window, its position and size, and the screen size.
        QVERIFY2(screen.contains(w->frameGeometry()),
            qPrintable(QStringLiteral("%1 %2,%3 %4x%5 on %6x%7")
                           .arg(window)
                           .arg(w->frameGeometry().x())
                           .arg(w->frameGeometry().y())
                           .arg(w->frameGeometry().width())
                           .arg(w->frameGeometry().height())
                           .arg(screen.width())
                           .arg(screen.height())));
    }
};

QTEST_MAIN(TestHelpWindows)
#include "tst_helpwindows.moc"
