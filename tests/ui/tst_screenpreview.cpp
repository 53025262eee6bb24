/*
 * Checks the screen preview window opened from the View menu: where it opens, how it follows
 * typing, its warnings, durations and play, flashing, its background picture, its screen profile,
 * its accessibility and that it closes with the main window. initTestCase points XDG_CONFIG_HOME
 * at a temporary folder and installs a picture chooser that returns chosenPicture instead of
 * opening a dialog. init empties that folder, so each test starts with no remembered settings and
 * no profile. The w and p helpers find children by object name in the main form and in the
 * preview. shown() reads the picture's accessible description, a text account of the screen
 * compared instead of pixels.
 */
#include "ui/preview/ScreenPicture.h"
#include "ui/preview/ScreenPreview.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <memory>

// The screen preview beside the main window: it follows what is typed there.
class TestScreenPreview : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;
    // Lives for the whole test case, because the environment variable set in initTestCase points
    // at it.
    QTemporaryDir configHome;
    // Empty until a test sets it. The chooser hands back whatever it holds at the moment of the
    // click.
    QString chosenPicture;

    // Q_ASSERT is compiled out in release builds, where a wrong name returns null.
    template <typename T> T* w(const char* name) const
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    // Only valid while the preview exists, since preview() is null before it opens and after it
    // closes.
    template <typename T> T* p(const char* name) const
    {
        T* found = preview()->findChild<T*>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    ScreenPreview* preview() const { return fx->program().screenPreviewIfLoaded(); }
    QString shown() const { return preview()->picture()->accessibleDescription(); }
    QString label(const char* name) const { return p<QLabel>(name)->text(); }
    // Reads each item's UserRole data, the warning's identifier, not its shown text. With no
    // warning the list holds one item with empty data, so the tests expect a single empty string.
    QStringList warnings() const
    {
        QStringList out;
        const QListWidget* list = p<QListWidget>("WarningList");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->data(Qt::UserRole).toString();
        return out;
    }
    // View > Screen Preview, as the user opens it.
    ScreenPreview* openPreview()
    {
        QAction* action = form->findChild<QAction*>(QStringLiteral("ScreenPreviewAction"));
        if (!action)
            return nullptr;
        action->trigger();
        // Null also when the window never becomes exposed, so QVERIFY(openPreview()) fails instead
        // of the test running on against a hidden window.
        return preview() && QTest::qWaitForWindowExposed(preview()) ? preview() : nullptr;
    }
    void type(const char* control, const QString& text) { QTest::keyClicks(w<QWidget>(control), text); }
    // findText gives -1 for an unknown entry, which clears the selection. The parameter box is
    // only typed into when a parameter is given.
    void insertCommand(const QString& listText, const QString& parameter = QString())
    {
        QComboBox* c = w<QComboBox>("Commands");
        c->setCurrentIndex(c->findText(listText));
        if (!parameter.isEmpty())
            type("Parameter", parameter);
        QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    }
    // Selecting first makes the typed seconds replace the old value; otherwise "5" after "0" would
    // read "05".
    void setDelay(const QString& seconds)
    {
        w<QLineEdit>("WaitTime")->selectAll();
        type("WaitTime", seconds);
    }
    // n counts from 1, as the labels do, so string 3 is combo index 2.
    void pickString(int n) { w<QComboBox>("StoredStringCombo")->setCurrentIndex(n - 1); }

private Q_SLOTS:
    void initTestCase()
    {
        // The preview's settings and the screen profile live in the user's configuration folder.
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        // The parent widget passed in is ignored.
        ScreenPreview::setPictureChooser([this](QWidget*) { return chosenPicture; });
    }
    void init()
    {
        QDir(configHome.path()).removeRecursively();
        QDir().mkpath(configHome.path());
        fx = std::make_unique<WindowFixture>();
        form = fx->mainWindow();
        QVERIFY(form);
        // Typed keys go to the focus widget, so this is where type() text lands unless a test
        // moves focus.
        w<QWidget>("SerOutText")->setFocus();
    }
    void cleanup() { fx.reset(); }

    void openedFromTheViewMenu()
    {
        // Collects every menu item's shortcut so Ctrl+Shift+P is shown to be held by exactly one
        // item. This assumes every top-level action has a menu.
        QStringList shortcuts;
        for (QAction* top : form->menuBar()->actions())
            for (QAction* a : top->menu()->actions())
                if (!a->shortcut().isEmpty())
                    shortcuts << a->shortcut().toString();
        QCOMPARE(shortcuts.count(QStringLiteral("Ctrl+Shift+P")), 1);
        QVERIFY(!preview());
        QVERIFY(openPreview());
        QCOMPARE(preview()->windowTitle(), QStringLiteral("Screen Preview"));
        QCOMPARE(shown(), QStringLiteral("nothing on the screen"));
        QCOMPARE(label("StringLabel"), QStringLiteral("Stored String #  1: 0 bytes, shown for 0 ms"));
        // Opened again, the same window comes forward.
        ScreenPreview* first = preview();
        QCOMPARE(openPreview(), first);
    }

    // Beside the main window and wholly on its screen, wherever the main window stands.
    void opensBesideTheMainWindow_data()
    {
        QTest::addColumn<QString>("mainAt");
        QTest::newRow("at the left edge") << "left";
        QTest::newRow("at the right edge") << "right";
        QTest::newRow("in the middle") << "middle";
    }
    void opensBesideTheMainWindow()
    {
        QFETCH(QString, mainAt);
        const QRect free = form->screen()->availableGeometry();
        const int width = form->frameGeometry().width();
        // With a free area of x 0 to 1919 and a frame 800 wide: left gives 0, right gives 1920 -
        // 800 = 1120, middle gives 960 - 400 = 560.
        const int x = mainAt == QLatin1String("left") ? free.left()
            : mainAt == QLatin1String("right")        ? free.right() + 1 - width
                                                      : free.center().x() - width / 2;
        form->move(x, free.top());
        QTRY_COMPARE(form->frameGeometry().left(), x);
        QVERIFY(openPreview());
        const QRect shown = preview()->frameGeometry();
        QVERIFY2(free.contains(shown),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        // Beside it where the screen has room on a side; else at the edge of the side with
        // more room, over as little of it as the screen allows.
        const QRect main = form->frameGeometry();
        const int rightRoom = free.right() - main.right();
        const int leftRoom = main.left() - free.left();
        // If either side has room for the whole width there must be no overlap. Otherwise the
        // preview sits at the edge of the side with more room, and a tie goes to the right.
        if (std::max(rightRoom, leftRoom) >= shown.width())
            QVERIFY(!shown.intersects(main));
        else if (rightRoom >= leftRoom)
            QCOMPARE(shown.right(), free.right());
        else
            QCOMPARE(shown.left(), free.left());
        // The top follows the main window's top but is pulled up so the bottom stays on the
        // screen. Free top 0, bottom 1079, height 400 and main top 900 give min(900, 680) = 680.
        QCOMPARE(shown.top(), std::max(free.top(), std::min(main.top(), free.bottom() + 1 - shown.height())));
    }

    void followsTyping()
    {
        QVERIFY(openPreview());
        type("SerOutText", "ON AIR");
        // Compared straight after typing, with no waiting, so the preview must redraw within the
        // key event.
        QCOMPARE(shown(), QStringLiteral("row 1: ON AIR"));
        QCOMPARE(label("StringLabel"), QStringLiteral("Stored String #  1: 6 bytes, shown for 0 ms"));
        QCOMPARE(warnings(), QStringList { QString() });

        QTest::keyClick(w<QWidget>("SerOutText"), Qt::Key_Backspace);
        QCOMPARE(shown(), QStringLiteral("row 1: ON AI"));
        QTest::keyClick(w<QWidget>("SerOutText"), Qt::Key_Return);
        insertCommand(QStringLiteral("Dbl wide Char"));
        type("SerOutText", "STUDIO 4 AND MORE");
        // Double-wide letters take two columns each. With 32 columns, 16 of the 17 letters fit and
        // the last one makes the past-last-column warning.
        QCOMPARE(shown(), QStringLiteral("row 1: ON AI; row 2: S T U D I O   4   A N D   M O R"));
        QCOMPARE(warnings(), QStringList { "past-last-column" });
        QVERIFY(p<QListWidget>("WarningList")->item(0)->text().startsWith("1 character past the last column"));

        insertCommand(QStringLiteral("Base Row"), QStringLiteral("12"));
        insertCommand(QStringLiteral("Brightness"), QStringLiteral("200"));
        // With base row 12, A and B land on rows 12 and 13. C would need a row below the 13
        // assumed rows and is not drawn.
        type("SerOutText", "A\rB\rC");
        QCOMPARE(shown(), QStringLiteral("row 1: ON AI; row 2: S T U D I O   4   A N D   M O R; row 12: A; row 13: B"));
        QCOMPARE(warnings(), (QStringList { "past-last-column", "below-window", "window-off-screen" }));
        QCOMPARE(label("StateLabel"), QStringLiteral("brightness 200"));
        QVERIFY(p<QLabel>("StateLabel")->isVisible());
    }

    void durationAndCycle()
    {
        QVERIFY(openPreview());
        type("SerOutText", "A");
        insertCommand(QStringLiteral("Wait Frames"), QStringLiteral("3"));
        setDelay(QStringLiteral("5"));
        // String 1 is "A" plus the Wait Frames command, counted as 4 bytes. The 5 s delay plus the
        // three frames give 5.1 s.
        QCOMPARE(label("StringLabel"), QStringLiteral("Stored String #  1: 4 bytes, shown for 5.1 s"));
        QCOMPARE(label("CycleLabel"), QStringLiteral("Cycle of the ten strings: 5.1 s"));

        pickString(2);
        QCOMPARE(shown(), QStringLiteral("nothing on the screen"));
        type("SerOutText", "B");
        setDelay(QStringLiteral("2"));
        QCOMPARE(shown(), QStringLiteral("row 1: B"));
        QCOMPARE(label("StringLabel"), QStringLiteral("Stored String #  2: 1 bytes, shown for 2 s"));
        // 5.1 s for string 1 plus 2 s for string 2 gives 7.1. The still empty strings add nothing.
        QCOMPARE(label("CycleLabel"), QStringLiteral("Cycle of the ten strings: 7.1 s"));
        pickString(1);
        QCOMPARE(shown(), QStringLiteral("row 1: A"));
    }

    void playNamesTheStringShown()
    {
        QVERIFY(openPreview());
        type("SerOutText", "A");
        setDelay(QStringLiteral("1"));
        pickString(3);
        type("SerOutText", "B");
        setDelay(QStringLiteral("1"));
        QComboBox* speed = p<QComboBox>("PlaySpeed");
        QCOMPARE(speed->currentText(), QStringLiteral("Real speed"));
        // The last entry is the fastest, so each 1 s delay takes about 0.1 s, well inside the 2000
        // ms waits below.
        speed->setCurrentIndex(speed->count() - 1);
        QCOMPARE(speed->currentText(), QStringLiteral("10 times faster"));

        QPushButton* play = p<QPushButton>("PlayButton");
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(play->text(), QStringLiteral("Stop"));
        QCOMPARE(label("PlayingLabel"), QStringLiteral("Showing Stored String #  1"));
        QCOMPARE(shown(), QStringLiteral("row 1: A"));
        // String 3 goes on over what string 1 left, as the unit shows them.
        QTRY_COMPARE_WITH_TIMEOUT(label("PlayingLabel"), QStringLiteral("Showing Stored String #  3"), 2000);
        QCOMPARE(shown(), QStringLiteral("row 1: AB"));
        QTRY_COMPARE_WITH_TIMEOUT(label("PlayingLabel"), QStringLiteral("Played the whole cycle"), 2000);
        QCOMPARE(play->text(), QStringLiteral("Play"));
        // After the whole cycle the screen shows the current string, string 3, on its own again.
        QCOMPARE(shown(), QStringLiteral("row 1: B"));

        // Stop in the middle brings back the current string.
        speed->setCurrentIndex(0);
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(shown(), QStringLiteral("row 1: A"));
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(!preview()->isPlaying());
        QCOMPARE(shown(), QStringLiteral("row 1: B"));
        QCOMPARE(label("PlayingLabel"), QString());
    }

    void nothingToPlay()
    {
        QVERIFY(openPreview());
        type("SerOutText", "A");
        QTest::mouseClick(p<QPushButton>("PlayButton"), Qt::LeftButton);
        QVERIFY(!preview()->isPlaying());
        QVERIFY(label("PlayingLabel").startsWith(QStringLiteral("Nothing to play")));
    }

    void flashBlinks()
    {
        QVERIFY(openPreview());
        type("SerOutText", "STEADY");
        const QImage steady = preview()->picture()->grab().toImage();
        // Plain text must not change over three flash periods, so any change after Flash On comes
        // from the flashing.
        QTest::qWait(preview()->profile().flashMs * 3);
        QCOMPARE(preview()->picture()->grab().toImage(), steady);
        insertCommand(QStringLiteral("Flash On"));
        type("SerOutText", "REC");
        const QImage first = preview()->picture()->grab().toImage();
        QTRY_VERIFY_WITH_TIMEOUT(preview()->picture()->grab().toImage() != first, 3000);
    }

    void backgroundPictureRemembered()
    {
        QTemporaryDir dir;
        QImage red(160, 120, QImage::Format_RGB32);
        red.fill(Qt::red);
        chosenPicture = dir.filePath("studio.png");
        QVERIFY(red.save(chosenPicture));
        QVERIFY(openPreview());
        QCOMPARE(label("PictureLabel"), QStringLiteral("Picture: the test picture"));
        QTest::mouseClick(p<QPushButton>("PictureButton"), Qt::LeftButton);
        QCOMPARE(label("PictureLabel"), QStringLiteral("Picture: studio.png"));
        const QImage shot = preview()->picture()->grab().toImage();
        // Sampled at mid-width, three pixels from the top, where the red picture shows under the
        // text.
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, 3)), QColor(Qt::red));

        // Remembered when the window opens again.
        preview()->close();
        QTRY_VERIFY(!preview());
        QVERIFY(openPreview());
        QCOMPARE(label("PictureLabel"), QStringLiteral("Picture: studio.png"));
        // Going back to the built-in picture is remembered across reopening as well.
        QTest::mouseClick(p<QPushButton>("TestPictureButton"), Qt::LeftButton);
        QCOMPARE(label("PictureLabel"), QStringLiteral("Picture: the test picture"));
        preview()->close();
        QTRY_VERIFY(!preview());
        QVERIFY(openPreview());
        QCOMPARE(label("PictureLabel"), QStringLiteral("Picture: the test picture"));

        // A file that is no picture is refused with a message; the picture stays.
        chosenPicture = dir.filePath("notes.png");
        QFile notes(chosenPicture);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
        notes.close();
        QTest::mouseClick(p<QPushButton>("PictureButton"), Qt::LeftButton);
        QCOMPARE(fx->boxes.boxes.size(), 1);
        QVERIFY2(fx->boxes.boxes[0].text.startsWith("notes.png cannot be shown under the text: "),
            qPrintable(fx->boxes.boxes[0].text));
        QCOMPARE(label("PictureLabel"), QStringLiteral("Picture: the test picture"));
    }

    void approximateWithItsAssumptions()
    {
        QVERIFY(openPreview());
        QLabel* note = p<QLabel>("ApproximateNote");
        QVERIFY(note->text().startsWith("Approximate: drawn under the screen profile \"assumed defaults\""));
        QTextBrowser* assumptions = p<QTextBrowser>("Assumptions");
        QVERIFY(!assumptions->isVisible());
        // Emitted directly, as a click on the note's link would.
        Q_EMIT note->linkActivated(QStringLiteral("#assumptions"));
        QVERIFY(assumptions->isVisible());
        QVERIFY(assumptions->toPlainText().contains("13 rows (1 to 13) of 32 columns (0 to 31)"));
        QVERIFY(assumptions->toPlainText().contains(configHome.filePath("tq480vnx/screen-profile.json")));
    }

    void userProfile()
    {
        QVERIFY(QDir().mkpath(configHome.filePath("tq480vnx")));
        QFile profile(configHome.filePath("tq480vnx/screen-profile.json"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        // A 20-column profile makes the 21 characters typed below run one past the last column.
        profile.write(R"({"name":"unit 7","columns":20})");
        profile.close();
        QVERIFY(openPreview());
        QVERIFY(label("ApproximateNote").contains("\"unit 7\""));
        type("SerOutText", "0123456789ABCDEFGHIJK");
        QCOMPARE(warnings(), QStringList { "past-last-column" });
        preview()->close();
        QTRY_VERIFY(!preview());

        QVERIFY(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A key the profile does not know leaves the file unused: the note names the defaults and
        // gives the reason.
        profile.write(R"({"colums":20})");
        profile.close();
        QVERIFY(openPreview());
        QVERIFY(label("ApproximateNote").contains("\"assumed defaults\""));
        QVERIFY(label("ApproximateNote").contains("The profile file was not used: "));
        // Under the 32 default columns the earlier text would fit, and nothing is typed here
        // anyway.
        QCOMPARE(warnings(), QStringList { QString() });
    }

    void namedForScreenReaders()
    {
        QVERIFY(openPreview());
        QCOMPARE(preview()->picture()->accessibleName(), QStringLiteral("Screen picture"));
        for (const char* name : { "WarningList", "PlaySpeed", "Assumptions" })
            QVERIFY2(!p<QWidget>(name)->accessibleName().isEmpty(), name);
        for (QPushButton* b : preview()->findChildren<QPushButton*>())
            QVERIFY(!b->text().isEmpty());
    }

    void goesWithTheMainWindow()
    {
        QVERIFY(openPreview());
        // The quit asks about saving; answering No lets the main window close without writing a
        // file.
        fx->boxes.answers << MessageBox::Answer::No; // no saving before quitting
        form->Quit_Click();
        QTRY_VERIFY(!preview());
    }
};

QTEST_MAIN(TestScreenPreview)
#include "tst_screenpreview.moc"
