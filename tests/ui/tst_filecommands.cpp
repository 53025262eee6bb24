/*
 * Tests the File commands of the main window (New, Load, Save, Quit, the close box and dropped
 * files) together with the Save and Open chooser windows. Each test runs in a fresh WindowFixture
 * whose folder is the working directory, with a ConfigFolder made under it. ScriptedMessageBoxes
 * records every message box and hands back queued answers, and the fixture's port and device stand
 * in for the hardware. Tests build or change the configuration directly or through widgets, drive
 * the commands, and check the caption, the file state, the bytes on disk and the boxes shown.
 * Several tests cover the order New, Quit and Load keep: the save question, then the save window,
 * then the command itself.
 */
#include "ui/files/OpenFile.h"
#include "ui/files/SaveFile.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "SmallDisk.h"
#include "config/ConfigFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QWheelEvent>
#include <QWindow>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <memory>

using Answer = MessageBox::Answer;

namespace {
// Full path of a named configuration in ConfigFolder, with the .ovl extension added.
QString pathOf(const QString& name)
{
    return ConfigFile::ConfigFolder() + name + QStringLiteral(".ovl");
}
// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// contents.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// A failed open is recorded as a test failure and returns from this helper only, not from the test
// that called it.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

// The File commands and the two chooser windows, in a temporary working directory.
class TestFileCommands : public QObject {
    Q_OBJECT

private:
    // Made afresh in init and destroyed in cleanup, along with the windows it owns.
    std::unique_ptr<WindowFixture> fx;
    // These three point into the fixture, so they are valid only while it lives.
    ScriptedMessageBoxes* boxes = nullptr;
    TestProgram* app = nullptr;
    Main_form* form = nullptr;

    // Null once the window is gone; tests wait on this to see a closed chooser destroyed.
    SaveFile* saveWindow() const { return app->program->saveFileIfLoaded(); }
    OpenFile* openWindow() const { return app->program->openFileIfLoaded(); }

    // Edits string 1 and string 3 through the model, as the editor leaves them.
    void edit(const QByteArray& text)
    {
        for (char c : text)
            form->config().string(1).AppendToken(QByteArray(1, c), QByteArray(1, c));
        // The token text is the readable form, and the byte is the carriage return sent to the
        // device.
        form->config().string(3).AppendToken(" '<CR>' ", "\r");
        form->config().string(3).Delay = 12;
        form->config().ShowOnUpload = 1;
        form->RefreshSerialString();
    }
    QString serText() const { return child<QPlainTextEdit>(form, "SerOutText")->toPlainText(); }
    void pick(QWidget* window, const QString& text)
    {
        // Chooses an entry in a chooser's list; the failure message names the entry.
        QVERIFY2(pickEntry(child<QComboBox>(window, "PatternSelector"), text), qPrintable(text));
    }
    // The save window must already be open: the name is typed, then SaveNew is clicked.
    void typeAndSave(const QString& name)
    {
        SaveFile* s = saveWindow();
        QTest::keyClicks(child<QLineEdit>(s, "ModelToSave"), name);
        QTest::mouseClick(child<QPushButton>(s, "SaveNew"), Qt::LeftButton);
    }
    // Opens the save window with Save, then saves under the typed name.
    void saveAs(const QString& name)
    {
        form->Save_click();
        typeAndSave(name);
    }
    // True for the state New and reset give. NextToken 1 means a string has no tokens, as one
    // token makes it 2.
    bool isEmptyConfig() const
    {
        const DeviceConfig& c = form->config();
        // Covers strings 1 to 10 and the four option flags; the channel is not checked.
        for (int n = 1; n <= 10; ++n)
            if (c.string(n).NextToken != 1 || c.string(n).Delay != 0)
                return false;
        return c.ShowOnPower == 0 && c.ShowOnUpload == 0 && c.CcOnPower == 0 && c.CcOnUpload == 0;
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(100);
        // The tests rely on the temporary folder being the working directory, since ConfigFolder
        // and dropped files are found from it.
        QVERIFY(fx->folder.isCurrent());
        boxes = &fx->boxes;
        app = &fx->app;
        // The window comes up with its channel set by the device.
        form = fx->mainWindow(true); // the load sequence's channel query answered
        QVERIFY(form);
        // Created so that saves and loads have somewhere to go.
        QDir().mkpath(ConfigFile::ConfigFolder());
    }
    void cleanup() { fx.reset(); }

    void saveThenOpenShowsTheSameStrings()
    {
        edit("Hello");
        // The file bytes expected on disk and after the reload below.
        const QByteArray expected = ConfigFile::write(form->config());
        saveAs(QStringLiteral("demo"));
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(readFile(pathOf(QStringLiteral("demo"))), expected);
        // The caption is the file name, two spaces, a dash, two spaces, then the device name.
        QCOMPARE(shownTitle(form), QStringLiteral("demo.ovl  -  TQ-480-VNX"));
        QCOMPARE(fx->files().FileName, QStringLiteral("demo.ovl"));
        QCOMPARE(fx->files().ConfigFilePath, pathOf(QStringLiteral("demo")));
        // After a typed name the save window closes and is destroyed once events run.
        QTRY_VERIFY(!saveWindow()); // closed after a typed name

        // Back to the empty state, with the New caption and no file path.
        form->reloadMainForm();
        QVERIFY(isEmptyConfig());
        QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
        QVERIFY(fx->files().ConfigFilePath.isEmpty());

        form->Load_Click();
        QVERIFY(openWindow()->isVisible());
        // Two fixed entries, then each saved configuration by name without its extension.
        QCOMPARE(entries(child<QComboBox>(openWindow(), "PatternSelector")),
            (QStringList { "Select Config File", "** Create new config file **", "demo" }));
        pick(openWindow(), QStringLiteral("demo"));
        // Picking a name loads it, hides the window and resets the list to its first entry.
        QVERIFY(!openWindow()->isVisible());
        QCOMPARE(child<QComboBox>(openWindow(), "PatternSelector")->currentIndex(), 0);
        QCOMPARE(ConfigFile::write(form->config()), expected);
        // String 1 is current, so the box shows Hello.
        QCOMPARE(serText(), QStringLiteral("Hello"));
        QCOMPARE(shownTitle(form), QStringLiteral("demo.ovl  -  TQ-480-VNX"));
        QCOMPARE(fx->files().ConfigFilePath, pathOf(QStringLiteral("demo")));
    }

    // The save writes what the main window holds when the name is confirmed: edits typed
    // while the save window is open, or a configuration loaded meanwhile, are in the file.
    void saveWritesWhatTheWindowHoldsAtTheName_data()
    {
        QTest::addColumn<bool>("loadMeanwhile");
        QTest::newRow("typed while open") << false;
        QTest::newRow("loaded while open") << true;
    }
    void saveWritesWhatTheWindowHoldsAtTheName()
    {
        QFETCH(bool, loadMeanwhile);
        // A second configuration on disk, holding one L token in string 4, for the row that loads
        // while saving.
        DeviceConfig other;
        ResetStoredStrings(other);
        other.string(4).AppendToken("L", "L");
        writeFile(pathOf(QStringLiteral("other")), ConfigFile::write(other));
        QPlainTextEdit* box = child<QPlainTextEdit>(form, "SerOutText");
        QTest::keyClicks(box, QStringLiteral("A"));
        // Ctrl+S opens the save window and leaves the main window open for edits.
        QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        if (loadMeanwhile) {
            // No to the load's save question, so the load goes ahead at once.
            boxes->answers = { Answer::No }; // to the save question of the load
            form->Load_Click();
            pick(openWindow(), QStringLiteral("other"));
            // String 1 of the loaded file is empty.
            QCOMPARE(serText(), QString());
        } else {
            QTest::keyClicks(box, QStringLiteral("B"));
            QCOMPARE(serText(), QStringLiteral("AB"));
        }
        // What the window holds at the moment the name is confirmed.
        const QByteArray confirmed = ConfigFile::write(form->config());
        typeAndSave(QStringLiteral("snap"));
        QCOMPARE(readFile(pathOf(QStringLiteral("snap"))), confirmed);
        // The file keeps two lines for each token, text then byte, so A then B appear as A, A, B,
        // B.
        QVERIFY(readFile(pathOf(QStringLiteral("snap"))).contains(loadMeanwhile ? "\r\nL\r\nL\r\n" : "\r\nA\r\nA\r\nB\r\nB\r\n"));
        QCOMPARE(fx->files().ConfigFilePath, pathOf(QStringLiteral("snap")));
        QCOMPARE(shownTitle(form), QStringLiteral("snap.ovl  -  TQ-480-VNX"));
    }

    // The save window needs no main window: it saves what it was handed into the file
    // state it was handed, and reports the file.
    void saveWindowStandsAlone()
    {
        // A file state of its own, apart from the fixture's.
        FileState files;
        SaveFile save(files);
        QSignalSpy saved(&save, &SaveFile::saved);
        DeviceConfig c;
        ResetStoredStrings(c);
        c.string(2).AppendToken(" '<CR>' ", "\r");
        c.CcAltIndex = 2;
        // The source hands the save window a copy of c taken when the lambda was made.
        save.setSource([c] { return c; });
        save.show();
        QTest::keyClicks(child<QLineEdit>(&save, "ModelToSave"), QStringLiteral("alone"));
        QTest::mouseClick(child<QPushButton>(&save, "SaveNew"), Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        // The saved signal carries the path written.
        QCOMPARE(saved.first().first().toString(), pathOf(QStringLiteral("alone")));
        QCOMPARE(files.FileName, QStringLiteral("alone.ovl"));
        QCOMPARE(files.ConfigFilePath, pathOf(QStringLiteral("alone")));
        QCOMPARE(readFile(pathOf(QStringLiteral("alone"))), ConfigFile::write(c));
        // The program's own file state and the main window are untouched.
        QVERIFY(fx->files().ConfigFilePath.isEmpty());
        QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
    }

    void emptyAndRefusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // An empty name gets its own message; the other rows are names refused as paths outside
        // the folder.
        QTest::newRow("empty") << QString() << "Please enter a Pattern Configuration name";
        QTest::newRow("parent folder") << "../escape"
                                       << "cannot be used";
        QTest::newRow("absolute") << "/tmp/escape"
                                  << "cannot be used";
        QTest::newRow("dot dot") << ".."
                                 << "cannot be used";
    }
    void emptyAndRefusedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        saveAs(name);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.contains(message), qPrintable(boxes->boxes[0].text));
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        // Nothing was written in the working folder, in ConfigFolder or in the temporary folder a
        // path might point to.
        QCOMPARE(QDir(fx->folder.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(ConfigFile::ConfigFolder()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(QDir::tempPath()).exists(QStringLiteral("escape.ovl")), false);
        // A refused name leaves the file state empty.
        QVERIFY(fx->files().ConfigFilePath.isEmpty());
    }

    // A typed name that ends in the extension means the configuration without it.
    void typedExtensionIsDropped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved"); // empty: refused as an empty name
        // The extension is matched in any case and taken off once, only at the very end of the
        // name.
        QTest::newRow("lower case") << "demo.ovl"
                                    << "demo";
        QTest::newRow("upper case") << "demo.OVL"
                                    << "demo";
        QTest::newRow("mixed case") << "demo.Ovl"
                                    << "demo";
        QTest::newRow("twice") << "demo.ovl.ovl"
                               << "demo.ovl";
        QTest::newRow("inside the name") << "demo.ovl2"
                                         << "demo.ovl2";
        // Taking off the extension leaves an empty name, which gets the empty-name message.
        QTest::newRow("extension only") << ".ovl" << QString();
    }
    void typedExtensionIsDropped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        saveAs(typed);
        if (saved.isEmpty()) {
            QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Please enter a Pattern Configuration name") });
            QCOMPARE(QDir(ConfigFile::ConfigFolder()).entryList(QDir::Files), QStringList());
            return;
        }
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(QDir(ConfigFile::ConfigFolder()).entryList(QDir::Files), QStringList { saved + ".ovl" });
        QCOMPARE(shownTitle(form), saved + QStringLiteral(".ovl  -  TQ-480-VNX"));
        // For the demo rows, the Open list shows the file as "demo".
        if (saved == QLatin1String("demo")) {
            form->Load_Click();
            QCOMPARE(entries(child<QComboBox>(openWindow(), "PatternSelector")).last(), QStringLiteral("demo"));
        }
    }

    // The overwrite question, for a picked name and for a typed one.
    void overwrite_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("windowShows");
        QTest::newRow("picked, Yes") << false << int(Answer::Yes) << true << false;
        // After No to a picked name the save window stays open for another choice; after No to a
        // typed name it closes.
        QTest::newRow("picked, No") << false << int(Answer::No) << false << true;
        QTest::newRow("picked, Cancel") << false << int(Answer::Cancel) << false << false;
        QTest::newRow("typed, Yes") << true << int(Answer::Yes) << true << false;
        QTest::newRow("typed, No") << true << int(Answer::No) << false << false;
        QTest::newRow("typed, Cancel") << true << int(Answer::Cancel) << false << false;
    }
    void overwrite()
    {
        QFETCH(bool, typed);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(bool, windowShows);
        // An existing file whose bytes must survive any answer but Yes.
        writeFile(pathOf(QStringLiteral("old")), "old contents");
        edit("new");
        // The one answer, given to the overwrite question.
        boxes->answers = { Answer(answer) };
        form->Save_click();
        if (typed)
            typeAndSave(QStringLiteral("old"));
        else
            pick(saveWindow(), QStringLiteral("old"));
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("Do you wish to overwrite the existing file 'old'"));
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Save File"));
        QCOMPARE(boxes->boxes[0].buttons, MessageBox::Buttons::YesNoCancel);
        // The default button is No, so Enter keeps the existing file.
        QCOMPARE(boxes->boxes[0].defaultButton, std::optional<Answer>(Answer::No)); // Enter keeps the file
        // The file holds the configuration exactly when the row expects a save.
        QCOMPARE(readFile(pathOf(QStringLiteral("old"))) == ConfigFile::write(form->config()), saved);
        // The file state takes the path only when the save happened.
        QCOMPARE(fx->files().ConfigFilePath.isEmpty(), !saved);
        QTRY_COMPARE(saveWindow() && saveWindow()->isVisible(), windowShows);
        // Whenever the window is still there, its list is back at the first entry and the name box
        // is empty.
        if (saveWindow()) {
            QCOMPARE(child<QComboBox>(saveWindow(), "PatternSelector")->currentIndex(), 0);
            QVERIFY(child<QLineEdit>(saveWindow(), "ModelToSave")->text().isEmpty());
        }
    }

    void failedSaveKeepsWindowAndName()
    {
        // A 300-character name the save fails on, for a failure with no disk involved.
        const QString tooLong(300, u'n');
        saveAs(tooLong);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY(boxes->boxes[0].text.startsWith(QStringLiteral("The configuration could not be saved as '")));
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        // The window stays open with the typed name, ready for another try.
        QCOMPARE(child<QLineEdit>(saveWindow(), "ModelToSave")->text(), tooLong);
        // After the failed save the caption and file state are unchanged.
        QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
        QVERIFY(fx->files().ConfigFilePath.isEmpty());
    }

    // New and Quit: the question, then the save window, then the command.
    void newAndQuit_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveAs"); // empty: Cancel in the save window
        QTest::addColumn<bool>("goesOn");
        // A save window Cancel still lets New or Quit go on; only Cancel to the question stops
        // them.
        QTest::newRow("New, Yes, save") << false << int(Answer::Yes) << "demo" << true;
        QTest::newRow("New, Yes, Cancel") << false << int(Answer::Yes) << "" << true;
        QTest::newRow("New, No") << false << int(Answer::No) << "" << true;
        QTest::newRow("New, Cancel") << false << int(Answer::Cancel) << "" << false;
        QTest::newRow("Quit, Yes, save") << true << int(Answer::Yes) << "demo" << true;
        QTest::newRow("Quit, Yes, Cancel") << true << int(Answer::Yes) << "" << true;
        QTest::newRow("Quit, No") << true << int(Answer::No) << "" << true;
        QTest::newRow("Quit, Cancel") << true << int(Answer::Cancel) << "" << false;
    }
    void newAndQuit()
    {
        QFETCH(bool, quit);
        QFETCH(int, answer);
        QFETCH(QString, saveAs);
        QFETCH(bool, goesOn);
        // The edited bytes: kept on Cancel, and the base of what is saved on Yes.
        edit("keep");
        const QByteArray edited = ConfigFile::write(form->config());
        // Becomes null if the main window is destroyed, which is how Quit is seen to end the
        // program.
        QPointer<Main_form> main(form);
        boxes->answers = { Answer(answer) };
        // Ctrl+Q for Quit, Ctrl+N for New.
        QTest::keyClick(form, quit ? Qt::Key_Q : Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text,
            quit ? QStringLiteral("Do you wish to save your current configuration before quitting?")
                 : QStringLiteral("Do you wish to save your current configuration?"));
        // Both questions use the same title.
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("New File"));
        if (answer == int(Answer::Yes)) {
            QVERIFY(saveWindow() && saveWindow()->isVisible());
            // The command waits for the save window, whatever happens in between.
            QTest::qWait(20);
            QVERIFY(main);
            QVERIFY(!isEmptyConfig());
            // A change made after the question but before the name must be in the saved file.
            form->config().string(2).AppendToken("late", "L");
            if (saveAs.isEmpty())
                QTest::mouseClick(child<QPushButton>(saveWindow(), "CancelButton"), Qt::LeftButton);
            else
                typeAndSave(saveAs);
        }
        if (!saveAs.isEmpty()) {
            // What the window held at the name: nothing was reset before the save.
            QVERIFY(readFile(pathOf(saveAs)) != edited);
            DeviceConfig late = ConfigFile::parse(readFile(pathOf(saveAs))).config;
            QCOMPARE(late.string(2).bytes(), QByteArray("L"));
            late.string(2).clear();
            QCOMPARE(ConfigFile::write(late), edited);
        }
        else
            QCOMPARE(QDir(ConfigFile::ConfigFolder()).entryList(QDir::Files), QStringList());
        // A Cancel keeps the window and every edit.
        if (!goesOn) {
            QTest::qWait(10);
            QVERIFY(main);
            QCOMPARE(ConfigFile::write(form->config()), edited);
            return;
        }
        if (quit) {
            // Quit destroys the main window; form is cleared so no stale pointer is used.
            QTRY_VERIFY(!main);
            form = nullptr;
            return;
        }
        // New resets once the save step is done, so this waits for the empty state.
        QTRY_VERIFY(isEmptyConfig());
        QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
        // After New the editor shows string 1 again.
        QCOMPARE(form->editor().CurrentString, 1);
        QVERIFY(fx->files().ConfigFilePath.isEmpty());
    }

    // While New waits for the save window, an upload saves into the loaded file what it
    // sends, not what New is holding for the save window.
    void uploadWhileNewWaitsSavesWhatItSends()
    {
        edit("one");
        // Saved as mine, so the upload below has a loaded file to save into.
        saveAs(QStringLiteral("mine"));
        // Waits for the closed save window to be destroyed, so the one New opens is new.
        QTRY_VERIFY(!saveWindow()); // the closed window goes once the event loop runs, as for a user
        // The configuration at the moment New asks its question.
        const QByteArray asked = ConfigFile::write(form->config());
        boxes->answers = { Answer::Yes };
        form->New_Click();
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        // A change made while New waits for the save window.
        form->config().string(2).AppendToken("2", "2");
        QTest::mouseClick(child<QPushButton>(form, "UploadButton"), Qt::LeftButton);
        // Waits for the upload to finish before checking its box and data.
        QTRY_VERIFY(!form->device().isBusy());
        QCOMPARE(boxes->texts().last(), QStringLiteral("Upload completed successfully!"));
        // The upload's strings list counts from 0, so index 1 is string 2.
        QCOMPARE(app->port->device.lastUpload->strings[1], QByteArray("2"));
        // The upload saved what it sent into the loaded mine file.
        QCOMPARE(readFile(pathOf(QStringLiteral("mine"))), ConfigFile::write(form->config()));
        const QByteArray confirmed = ConfigFile::write(form->config());
        QVERIFY(confirmed != asked);
        // The save New waits for writes the current configuration, late change included, before
        // New's reset runs.
        typeAndSave(QStringLiteral("other"));
        QCOMPARE(readFile(pathOf(QStringLiteral("other"))), confirmed);
        QTRY_VERIFY(isEmptyConfig());
    }

    // Closing the main window while New waits for the save window ends the program
    // there: New's step does not run, nothing goes to the device, no box follows.
    void closingWhileNewWaits_data()
    {
        QTest::addColumn<bool>("byQuit");
        QTest::newRow("close box, No") << false;
        QTest::newRow("Quit, No") << true;
    }
    void closingWhileNewWaits()
    {
        QFETCH(bool, byQuit);
        edit("kept");
        boxes->answers = { Answer::Yes };
        // Yes to New's question opens the save window, and New waits on it.
        form->New_Click();
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        // The open count under this key before the close; it must be the same afterwards.
        const int opens = app->port->openAttempts.value(3);
        app->port->log.clear();
        // Drops New's box, so only boxes from the close are counted below.
        boxes->clear();
        QPointer<Main_form> watch(form);
        // No to the quit question, so the program ends without saving.
        boxes->answers = { Answer::No };
        if (byQuit)
            form->Quit_Click();
        else
            form->close();
        // Both the main window and the save window are destroyed.
        QTRY_VERIFY(!watch);
        QTRY_VERIFY(!saveWindow());
        QTest::qWait(50); // any step that was still queued would have run by now
        // The quit question is the only box; nothing from New follows.
        QCOMPARE(boxes->texts(),
            QStringList { QStringLiteral("Do you wish to save your current configuration before quitting?") });
        // No port was opened and nothing was logged after the close.
        QCOMPARE(app->port->openAttempts.value(3), opens);
        QVERIFY(app->port->log.isEmpty());
    }

    // The close box asks Quit's question; Cancel keeps the program and its edits.
    void closeBoxAsksFirst()
    {
        edit("kept");
        boxes->answers = { Answer::Cancel };
        // Cancel makes close() return false, and the window stays visible.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("Do you wish to save your current configuration before quitting?"));
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("New File"));
        QCOMPARE(boxes->boxes[0].buttons, MessageBox::Buttons::YesNoCancel);
        // The edits are still there.
        QCOMPARE(form->config().string(1).bytes(), QByteArray("kept"));

        // Yes: the save window first, then the program ends.
        QPointer<Main_form> watch(form);
        // Yes opens the save window and keeps the main window alive until a name is given.
        boxes->answers = { Answer::Yes };
        form->close();
        QVERIFY(watch && saveWindow() && saveWindow()->isVisible());
        typeAndSave(QStringLiteral("closing"));
        QTRY_VERIFY(!watch);
        // The saved file holds the first token, k, as two lines.
        QVERIFY(readFile(pathOf(QStringLiteral("closing"))).contains("\r\nk\r\nk\r\n"));
    }

    // A second New, Quit or close box answered Yes while New's save window is open: one
    // save window, which saves what the window holds at the name. A second New leaves
    // New's step to run; Quit and the close box end the program after the save, as the
    // user asked last.
    void secondCommandWhileNewWaits_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("New") << "New";
        QTest::newRow("Quit") << "Quit";
        QTest::newRow("close box") << "close box";
    }
    void secondCommandWhileNewWaits()
    {
        QFETCH(QString, second);
        QPointer<Main_form> main(form);
        edit("first");
        // Yes to New's question; the edit made after it goes into string 1 while the save window
        // is open.
        boxes->answers = { Answer::Yes };
        form->New_Click();
        edit("second");
        // Yes to the second command's question as well.
        boxes->answers = { Answer::Yes };
        if (second == QLatin1String("New"))
            form->New_Click();
        else if (second == QLatin1String("Quit"))
            form->Quit_Click();
        else
            form->close();
        QVERIFY(main);
        // The second command reuses the one save window already shown.
        QVERIFY(saveWindow()->isVisible());
        // Nothing was reset before the save: it holds what the window holds at the name.
        QCOMPARE(form->config().string(1).bytes(), QByteArray("firstsecond"));
        const QByteArray confirmed = ConfigFile::write(form->config());
        typeAndSave(QStringLiteral("demo"));
        QCOMPARE(readFile(pathOf(QStringLiteral("demo"))), confirmed);
        // Quit and the close box end the program once the save is done.
        if (second != QLatin1String("New")) {
            QTRY_VERIFY(!main);
            form = nullptr;
            return;
        }
        // A second New leaves the first New's reset to run after the save.
        QTRY_VERIFY(isEmptyConfig());
        QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
    }

    // After a load the channel buttons show the file's channel, which the upload sends.
    void loadSelectsTheFilesChannel()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        // Channel index 2 is the OptionCcAlt_2 button.
        c.CcAltIndex = 2;
        writeFile(pathOf(QStringLiteral("cc4")), ConfigFile::write(c));
        app->port->log.clear();
        // Before the load the device's channel is checked.
        QVERIFY(child<QRadioButton>(form, "OptionCcAlt_1")->isChecked()); // the device said CC3
        form->load_file(pathOf(QStringLiteral("cc4")));
        QVERIFY(child<QRadioButton>(form, "OptionCcAlt_2")->isChecked());
        QVERIFY(!child<QRadioButton>(form, "OptionCcAlt_1")->isChecked());
        QCOMPARE(int(form->config().CcAltIndex), 2);
        // Choosing the file's channel sends nothing to the port.
        QVERIFY(app->port->log.isEmpty()); // nothing is sent for it
    }

    // A greyed box belongs to the file that had it: after New, or a load of a file where
    // the box is clear or ticked, one click ticks or clears it and never greys it.
    void greyedStateGoesWithItsFile_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("state"); // of the second file
        QTest::newRow("New") << "New" << 0;
        QTest::newRow("load of a clear box") << "load" << 0;
        QTest::newRow("load of a ticked box") << "load" << 1;
    }
    void greyedStateGoesWithItsFile()
    {
        QFETCH(QString, then);
        QFETCH(int, state);
        DeviceConfig c;
        ResetStoredStrings(c);
        // The value 2 shows as a greyed box.
        c.ShowOnPower = 2;
        writeFile(pathOf(QStringLiteral("greyed")), ConfigFile::write(c));
        // The second file has the same content, with a clear (0) or ticked (1) box.
        c.ShowOnPower = quint8(state);
        writeFile(pathOf(QStringLiteral("plain")), ConfigFile::write(c));
        QVERIFY(form->load_file(pathOf(QStringLiteral("greyed"))));
        QCheckBox* box = child<QCheckBox>(form, "ShowOnPower");
        QCOMPARE(box->checkState(), Qt::PartiallyChecked);
        if (then == QLatin1String("New")) {
            boxes->answers = { Answer::No };
            // No to New's question about saving first.
            form->New_Click();
        } else {
            QVERIFY(form->load_file(pathOf(QStringLiteral("plain"))));
        }
        // The greyed state does not carry over: the value is the second file's.
        QCOMPARE(int(form->config().ShowOnPower), state);
        // One click from 0 ticks the box, giving 1; from 1 it clears it, giving 0.
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(box->checkState(), state ? Qt::Unchecked : Qt::Checked);
        QCOMPARE(int(form->config().ShowOnPower), state ? 0 : 1);
        saveAs(QStringLiteral("clicked"));
        // The saved file has the clicked value, not the greyed one.
        QCOMPARE(ConfigFile::parse(readFile(pathOf(QStringLiteral("clicked")))).config.ShowOnPower, state ? 0 : 1);
    }

    // The caption carries the modified mark while the configuration differs from the
    // one created, loaded or saved last, and only then; a load asks to save first only
    // then, as a drop does.
    void modifiedMark()
    {
        const QString newCaption = QStringLiteral("New  -  TQ-480-VNX");
        // Taking the device's channel at start does not mark the configuration modified.
        QCOMPARE(shownTitle(form), newCaption); // the device's channel is no edit
        QVERIFY(!form->isModified());
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("x"));
        QCOMPARE(shownTitle(form), QStringLiteral("New*  -  TQ-480-VNX"));
        // Backspace brings the content back to the unchanged one, so the mark goes even though
        // there were edits.
        QTest::keyClick(child<QPlainTextEdit>(form, "SerOutText"), Qt::Key_Backspace);
        QCOMPARE(shownTitle(form), newCaption); // back as it was
        // Two clicks give back the same value, so the mark goes again.
        QTest::mouseClick(child<QCheckBox>(form, "CcOnUpload"), Qt::LeftButton);
        QVERIFY(form->isModified());
        QTest::mouseClick(child<QCheckBox>(form, "CcOnUpload"), Qt::LeftButton);
        QVERIFY(!form->isModified());
        // Choosing another channel is a change.
        QTest::mouseClick(child<QRadioButton>(form, "OptionCcAlt_2"), Qt::LeftButton);
        QCOMPARE(shownTitle(form), QStringLiteral("New*  -  TQ-480-VNX"));
        QLineEdit* delay = child<QLineEdit>(form, "WaitTime");
        // Select all so the 7 replaces the delay.
        delay->selectAll();
        QTest::keyClicks(delay, QStringLiteral("7"));
        QCOMPARE(int(form->config().string(1).Delay), 7);

        // The save clears the mark and takes the file's name into the caption.
        saveAs(QStringLiteral("marked"));
        QCOMPARE(shownTitle(form), QStringLiteral("marked.ovl  -  TQ-480-VNX"));
        QVERIFY(boxes->boxes.isEmpty());
        // Nothing is modified, so Load opens its window with no question.
        form->Load_Click(); // nothing to lose: no question
        QVERIFY(boxes->boxes.isEmpty());
        QVERIFY(openWindow()->isVisible());
        // Hidden so the next Load is seen to show it again.
        openWindow()->hide();

        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("y"));
        QCOMPARE(shownTitle(form), QStringLiteral("marked.ovl*  -  TQ-480-VNX"));
        // Cancel to Load's question leaves the open window hidden.
        boxes->answers = { Answer::Cancel };
        QTest::keyClick(form, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Do you wish to save your current configuration?") });
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("New File"));
        QVERIFY(!openWindow()->isVisible());

        // Yes: the save window first, the file window once it is gone.
        boxes->clear();
        // Two answers: Yes to Load's save question, then Yes to the overwrite question the save of
        // marked brings.
        boxes->answers = { Answer::Yes, Answer::Yes };
        QTest::keyClick(form, Qt::Key_L, Qt::ControlModifier);
        // The save window comes first; the open window waits.
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        QVERIFY(!openWindow()->isVisible());
        typeAndSave(QStringLiteral("marked")); // Yes to the overwrite question
        // Once saved, Load goes on and shows its window.
        QVERIFY(openWindow()->isVisible());
        QCOMPARE(shownTitle(form), QStringLiteral("marked.ovl  -  TQ-480-VNX"));
        QVERIFY(readFile(pathOf(QStringLiteral("marked"))).contains("\r\ny\r\n"));
        // Reloading the file just saved leaves nothing modified.
        pick(openWindow(), QStringLiteral("marked"));
        QCOMPARE(shownTitle(form), QStringLiteral("marked.ovl  -  TQ-480-VNX"));
        QVERIFY(!form->isModified());

        // New starts unchanged again.
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("z"));
        // No to New's question, after the typed z marked a change.
        boxes->answers = { Answer::No };
        form->New_Click();
        // Waits until the device is idle before checking the caption.
        QTRY_VERIFY(!form->device().isBusy());
        QCOMPARE(shownTitle(form), newCaption);
    }

    // A save on a full disk: the box names the file, its folder and the system's reason;
    // no empty file is left under the new name, the old file keeps every byte, and the
    // caption and the file state stay as they were.
    void saveOnAFullDisk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("new name") << "fresh" << false;
        QTest::newRow("overwrite, Yes") << "old" << true;
    }
    void saveOnAFullDisk()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        // Mounts a small file system; the test is skipped where this user may not mount one.
        SmallDisk disk;
        if (!disk.isMounted())
            QSKIP("this user may not mount a small file system");
        // ConfigFolder is read after this, so the configuration folder is on the small disk.
        QVERIFY(QDir::setCurrent(disk.path()));
        const QString folder = ConfigFile::ConfigFolder();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray old = "TQ-480-VNX\r\nold contents\r\n";
        writeFile(folder + QStringLiteral("old.ovl"), old);
        // Fills the disk, so the save below runs out of room.
        QVERIFY(disk.fill());
        // Sixty tokens of two bytes in each of ten strings, so there is content to write.
        for (int n = 1; n <= 10; ++n)
            for (int k = 0; k < 60; ++k)
                form->config().string(n).AppendToken("ab", "ab");
        form->RefreshSerialString();
        // Yes to the overwrite question in the row where old.ovl is saved over.
        boxes->answers = { Answer::Yes };
        saveAs(name);
        // The overwrite row also shows the question, so its error is the second box.
        QCOMPARE(boxes->boxes.size(), exists ? 2 : 1);
        const auto& box = boxes->boxes.last();
        QCOMPARE(box.text, QStringLiteral("The configuration could not be saved as '%1.ovl'.").arg(name));
        QCOMPARE(box.title, QStringLiteral("Save File"));
        QVERIFY2(box.details.contains(QStringLiteral("File: %1.ovl").arg(name)), qPrintable(box.details));
        QVERIFY2(box.details.contains(QStringLiteral("Folder: ") + QDir::toNativeSeparators(QDir(folder).absolutePath())),
            qPrintable(box.details));
        // The details carry the system's text for ENOSPC.
        QVERIFY2(box.details.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(box.details));
        // Hidden entries are listed too, so a leftover hidden file would show here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("old.ovl") });
        QCOMPARE(readFile(folder + QStringLiteral("old.ovl")), old);
        // The edits keep the mark, and the caption still says New.
        QCOMPARE(shownTitle(form), QStringLiteral("New*  -  TQ-480-VNX"));
        QVERIFY(fx->files().ConfigFilePath.isEmpty());
        QVERIFY(saveWindow() && saveWindow()->isVisible()); // to try again elsewhere
        // Back to the fixture's folder before disk, a local, is destroyed at the end of the scope.
        QVERIFY(QDir::setCurrent(fx->folder.path()));
    }

    // A box read as 2 (greyed) keeps it until clicked; clicks then go between ticked
    // and clear only, on the box or on the label that names it.
    void greyedCheckBoxClicksTwoState()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        c.CcOnPower = 2;
        writeFile(pathOf(QStringLiteral("greyed")), ConfigFile::write(c));
        // The loaded file makes CcOnPower greyed.
        form->load_file(pathOf(QStringLiteral("greyed")));
        QCheckBox* box = child<QCheckBox>(form, "CcOnPower");
        QCOMPARE(box->checkState(), Qt::PartiallyChecked);
        QCOMPARE(int(form->config().CcOnPower), 2);
        QList<int> seen;
        // Clicks alternate between the box and its label Label8; each one must leave the box
        // ticked or clear.
        for (int i = 0; i < 4; ++i) {
            if (i % 2)
                QTest::mouseClick(child<QLabel>(form, "Label8"), Qt::LeftButton);
            else
                QTest::mouseClick(box, Qt::LeftButton);
            QVERIFY(box->checkState() != Qt::PartiallyChecked);
            seen << form->config().CcOnPower;
        }
        // The first click from greyed ticks the box, giving 1; clicks then alternate 0 and 1.
        QCOMPARE(seen, (QList<int> { 1, 0, 1, 0 }));
    }

    // Browsing a chooser list never chooses: the wheel and the arrow keys only move;
    // Enter on the entry chooses.
    void browsingDoesNotChoose_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("input");
        // Six rows: each chooser with each way of browsing.
        for (const char* w : { "open", "save" })
            for (const char* i : { "wheel", "down", "letter" })
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(w), QLatin1String(i))))
                    << QString::fromLatin1(w) << QString::fromLatin1(i);
    }
    void browsingDoesNotChoose()
    {
        QFETCH(QString, window);
        QFETCH(QString, input);
        writeFile(pathOf(QStringLiteral("old")), "old contents");
        edit("mine");
        const QByteArray edited = ConfigFile::write(form->config());
        QWidget* w = nullptr;
        if (window == QLatin1String("open")) {
            // No to Load's save question, since edit made changes.
            boxes->answers = { Answer::No }; // not saving the edits first
            form->Load_Click();
            // Only boxes shown while browsing count below.
            boxes->clear();
            w = openWindow();
        } else {
            form->Save_click();
            w = saveWindow();
        }
        QComboBox* list = child<QComboBox>(w, "PatternSelector");
        list->setFocus();
        // A Yes is queued so that any overwrite question would be answered, and it would show as a
        // box.
        boxes->answers = { Answer::Yes };
        for (int i = 0; i < 3; ++i) {
            if (input == QLatin1String("wheel")) {
                // A wheel delta of -120 is one notch toward the user.
                QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(list, &wheel);
            } else if (input == QLatin1String("down")) {
                QTest::keyClick(list, Qt::Key_Down);
            } else {
                QTest::keyClick(list, Qt::Key_O);
            }
        }
        // Browsing moved the list off its first entry.
        QVERIFY(list->currentIndex() > 0); // it moved
        // Nothing was chosen: no box, the window stays, and neither the configuration nor the old
        // file changed.
        QVERIFY(boxes->boxes.isEmpty());
        QVERIFY(w->isVisible());
        QCOMPARE(ConfigFile::write(form->config()), edited);
        QCOMPARE(readFile(pathOf(QStringLiteral("old"))), QByteArray("old contents"));

        // Enter on the entry chooses it.
        list->setCurrentIndex(list->findText(QStringLiteral("old")));
        QTest::keyClick(list, Qt::Key_Return);
        if (window == QLatin1String("open")) {
            QTRY_VERIFY(!w->isVisible());
            // The old contents are not a configuration, so the load shows one error box.
            QCOMPARE(boxes->boxes.size(), 1); // the old contents are no configuration
        } else {
            // The queued Yes answers the overwrite question, and the edited bytes replace the old
            // ones.
            QCOMPARE(boxes->boxes.size(), 1); // the overwrite question
            QCOMPARE(readFile(pathOf(QStringLiteral("old"))), edited);
        }
    }

    // The Load and Save windows open over the main window, in front of it.
    void choosersOpenOverTheMainWindow()
    {
        form->move(200, 150);
        form->Save_click();
        QVERIFY(QTest::qWaitForWindowExposed(saveWindow()));
        // Each chooser is transient for the main window, so it stays in front of it.
        QCOMPARE(saveWindow()->windowHandle()->transientParent(), form->windowHandle());
        // The centres lie within 4 pixels of each other, counted along x plus along y.
        QVERIFY((saveWindow()->frameGeometry().center() - form->frameGeometry().center()).manhattanLength() <= 4);
        form->Load_Click();
        QVERIFY(QTest::qWaitForWindowExposed(openWindow()));
        QCOMPARE(openWindow()->windowHandle()->transientParent(), form->windowHandle());
        QVERIFY((openWindow()->frameGeometry().center() - form->frameGeometry().center()).manhattanLength() <= 4);
    }

    void escapeClosesTheSaveWindow()
    {
        form->Save_click();
        QVERIFY(QTest::qWaitForWindowExposed(saveWindow()));
        QTest::keyClick(child<QLineEdit>(saveWindow(), "ModelToSave"), Qt::Key_Escape);
        // Escape hides the window or destroys it; either passes.
        QTRY_VERIFY(!saveWindow() || !saveWindow()->isVisible());
    }

    void toolbarAndShortcuts()
    {
        QToolBar* bar = form->FileToolbar();
        QCOMPARE(bar->objectName(), QStringLiteral("FileToolbar"));
        QStringList keys;
        QStringList tips;
        for (QAction* a : bar->actions()) {
            keys << a->objectName();
            tips << a->toolTip();
            QVERIFY(!a->icon().isNull());
        }
        // Object names and tooltips in the toolbar's order: new, open, save.
        QCOMPARE(keys, (QStringList { "NewFile", "OpenFile", "SaveFile" }));
        QCOMPARE(tips, (QStringList { "New File", "Open File", "Save File" }));

        bar->actions()[1]->trigger();
        QVERIFY(openWindow() && openWindow()->isVisible());
        openWindow()->hide();
        bar->actions()[2]->trigger();
        QVERIFY(saveWindow() && saveWindow()->isVisible());
        saveWindow()->hide();
        bar->actions()[0]->trigger();
        // The toolbar's New asks its save question.
        QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Do you wish to save your current configuration?") });
        // Key names are case-sensitive, so "newfile" matches no button and no second box comes up.
        form->FileToolbar_ButtonClick(QStringLiteral("newfile")); // keys match with case
        QCOMPARE(boxes->boxes.size(), 1);

        QTest::keyClick(form, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(openWindow()->isVisible());
        // The keyboard starts at the list, not at Cancel.
        QCOMPARE(openWindow()->focusWidget(), child<QComboBox>(openWindow(), "PatternSelector"));
        QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(saveWindow()->isVisible());
        // The save window starts with focus on the name box.
        QCOMPARE(saveWindow()->focusWidget(), child<QLineEdit>(saveWindow(), "ModelToSave")); // ready for a name
    }

    // Loads that fail leave the configuration, the caption and the file the upload
    // saves into as they were.
    void failedLoads_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("message");
        DeviceConfig other;
        ResetStoredStrings(other);
        other.string(1).AppendToken("Z", "Z");
        QByteArray damaged = ConfigFile::write(other);
        damaged.chop(6); // ends after the first of the last three values
        // The missing row writes no file, so the load does not find it; the message text is
        // matched as the code shows it.
        QTest::newRow("missing") << QByteArray() << "file does not exists";
        QTest::newRow("not a configuration")
            << QByteArray("hello\r\n") << "This file is not a proper TQ-480-VNX Configuration file";
        // The cut-short file gives the damaged message with its line number.
        QTest::newRow("damaged") << damaged << "The configuration file 'bad.ovl' is damaged at line 48";
    }
    void failedLoads()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        edit("mine");
        // Saved as mine, then changed again, so the caption carries the mark before the failed
        // load.
        saveAs(QStringLiteral("mine"));
        form->config().string(1).AppendToken("!", "!");
        form->RefreshSerialString();
        const QByteArray before = ConfigFile::write(form->config());
        if (!contents.isEmpty())
            writeFile(pathOf(QStringLiteral("bad")), contents);
        // Only the box from the failed load is counted below.
        boxes->clear();
        form->load_file(pathOf(QStringLiteral("bad")));
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.startsWith(message), qPrintable(boxes->boxes[0].text));
        // Under the text, where the file was looked for.
        QCOMPARE(boxes->boxes[0].details,
            QStringLiteral("File: bad.ovl\nFolder: ") + QDir::toNativeSeparators(QDir(ConfigFile::ConfigFolder()).absolutePath()));
        QCOMPARE(ConfigFile::write(form->config()), before);
        QCOMPARE(serText(), QStringLiteral("mine!"));
        // The caption keeps the name mine.ovl and its mark.
        QCOMPARE(shownTitle(form), QStringLiteral("mine.ovl*  -  TQ-480-VNX")); // still with its change
        // The file the upload saves into is still mine.
        QCOMPARE(fx->files().ConfigFilePath, pathOf(QStringLiteral("mine")));
    }

    void laterVersionLoadsWithMessage()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        c.string(2).AppendToken("v", "v");
        QByteArray file = ConfigFile::write(c);
        // Changes the version line the writer put in, so the file claims a later version.
        file.replace("\r\n2.1\r\n", "\r\n2.10\r\n");
        writeFile(pathOf(QStringLiteral("later")), file);
        form->load_file(pathOf(QStringLiteral("later")));
        QCOMPARE(boxes->texts(),
            QStringList { QStringLiteral(
                "This TQ-480-VNX Configuration file may not be compatible with this software version") });
        // The file still loads, with a warning, and its content is used.
        QCOMPARE(form->config().string(2).RenderTokens(), QByteArray("v"));
    }

    // A load into a window that held longer strings leaves none of their tokens behind.
    void loadReplacesWholeStrings()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        c.string(1).AppendToken("a", "a");
        writeFile(pathOf(QStringLiteral("short")), ConfigFile::write(c));
        // Eight tokens in string 1, plus string 3's Enter token, before a file with one token is
        // loaded.
        edit("abcdefgh");
        form->load_file(pathOf(QStringLiteral("short")));
        const StoredString& s = form->config().string(1);
        // One token gives NextToken 2, since slots count from 1.
        QCOMPARE(s.NextToken, 2);
        QVERIFY(s.isConsistent());
        // Every slot past the first is empty in both token lists.
        for (int k = 2; k <= StoredString::SlotCount; ++k)
            QVERIFY(s.TextTokens[k].isEmpty() && s.ByteTokens[k].isEmpty());
        QCOMPARE(serText(), QStringLiteral("a"));
        // String 3 is empty again.
        QCOMPARE(form->config().string(3).NextToken, 1);
    }

    void createNewAndCancelInOpenFile()
    {
        edit("gone");
        // Saved, so the configuration is not modified and the Create entry below asks nothing.
        saveAs(QStringLiteral("x"));
        form->Load_Click();
        QTest::mouseClick(child<QPushButton>(openWindow(), "CancelButton"), Qt::LeftButton);
        // Cancel closes the open window and it is destroyed; the edits stay.
        QTRY_VERIFY(!openWindow());
        QVERIFY(form->isVisible());
        QCOMPARE(serText(), QStringLiteral("gone"));

        form->Load_Click();
        // Creating a new configuration from the list resets as New does, with no question.
        pick(openWindow(), QStringLiteral("** Create new config file **"));
        QVERIFY(boxes->boxes.isEmpty());
        QVERIFY(isEmptyConfig());
        QVERIFY(fx->files().ConfigFilePath.isEmpty());
        QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
        QVERIFY(!openWindow()->isVisible());
    }
    // A file dragged from the file manager onto the main window: one configuration file
    // does what File > Load does for it, after the question to save what is being edited.
    void droppedFiles_data()
    {
        QTest::addColumn<QStringList>("files"); // names in the working folder
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("answer"); // to the save question; -1: nothing edited, no question
        // Answer -1 means nothing was edited, so no question comes up.
        QTest::newRow("one configuration, nothing edited") << QStringList { "drop.ovl" } << true << -1;
        QTest::newRow("one configuration, No") << QStringList { "drop.ovl" } << true << int(Answer::No);
        QTest::newRow("one configuration, Yes, save") << QStringList { "drop.ovl" } << true << int(Answer::Yes);
        QTest::newRow("one configuration, Cancel") << QStringList { "drop.ovl" } << true << int(Answer::Cancel);
        // Refused without a question: a file of another kind, the extension in upper case, or two
        // files at once.
        QTest::newRow("another kind of file") << QStringList { "notes.txt" } << false << 0;
        QTest::newRow("upper-case extension") << QStringList { "DROP.OVL" } << false << 0;
        QTest::newRow("two configurations") << QStringList { "drop.ovl", "other.ovl" } << false << 0;
    }
    void droppedFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, taken);
        QFETCH(int, answer);
        DeviceConfig dropped;
        ResetStoredStrings(dropped);
        dropped.string(2).AppendToken("D", "D");
        dropped.string(2).Delay = 7;
        QList<QUrl> urls;
        for (const QString& name : files) {
            // The dropped files lie in the working folder, outside ConfigFolder.
            writeFile(QDir::current().absoluteFilePath(name), ConfigFile::write(dropped));
            urls << QUrl::fromLocalFile(QDir::current().absoluteFilePath(name));
        }
        // Edits only when the row expects the save question.
        if (answer >= 0)
            edit("mine");
        const QByteArray edited = ConfigFile::write(form->config());
        if (answer >= 0)
            boxes->answers = { Answer(answer) };

        QMimeData data;
        data.setUrls(urls);
        // The path is offered as text too; the check below shows the delay box does not take it.
        data.setText(urls.first().toLocalFile()); // file managers offer the path as text too
        // Over the delay box, whose text would otherwise take the path.
        QWidget* target = child<QLineEdit>(form, "WaitTime");
        const QPoint at = target->mapTo(form, target->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form, &enter);
        // The window takes the drag and the drop only for the rows that load.
        QCOMPARE(enter.isAccepted(), taken);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form, &drop);
        QCOMPARE(drop.isAccepted(), taken);
        // Lets a queued load or question run.
        QTest::qWait(20);
        // The delay box under the drop still reads 0, not the path.
        QCOMPARE(child<QLineEdit>(form, "WaitTime")->text(), QStringLiteral("0"));
        if (!taken) {
            QVERIFY(boxes->boxes.isEmpty());
            QCOMPARE(ConfigFile::write(form->config()), edited);
            return;
        }
        if (answer >= 0)
            QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Do you wish to save your current configuration?") });
        else
            QVERIFY(boxes->boxes.isEmpty());
        const QString droppedPath = QDir::current().absoluteFilePath(files.first());
        // Cancel keeps the edits and loads nothing.
        if (answer == int(Answer::Cancel)) {
            QCOMPARE(ConfigFile::write(form->config()), edited);
            QVERIFY(fx->files().ConfigFilePath.isEmpty());
            return;
        }
        if (answer == int(Answer::Yes)) {
            // Nothing is loaded while the save window is open.
            QVERIFY(saveWindow() && saveWindow()->isVisible());
            QTest::qWait(20);
            QCOMPARE(ConfigFile::write(form->config()), edited);
            typeAndSave(QStringLiteral("kept"));
            // The save writes the edits that were there before the load.
            QCOMPARE(readFile(pathOf(QStringLiteral("kept"))), edited);
        }
        // The load then runs, and the file state takes the dropped file's path.
        QTRY_COMPARE(fx->files().ConfigFilePath, droppedPath);
        // The configuration is exactly the dropped one.
        QCOMPARE(ConfigFile::write(form->config()), ConfigFile::write(dropped));
        // The caption shows the dropped file's name, though it lies outside ConfigFolder.
        QCOMPARE(shownTitle(form), QStringLiteral("drop.ovl  -  TQ-480-VNX"));
        QCOMPARE(serText(), QString()); // string 1 is current, and the file's is empty
    }
};

QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
