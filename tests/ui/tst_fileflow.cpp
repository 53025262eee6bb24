/*
 * Drives FileFlow's New, Load and Quit commands through a Rig whose callbacks record each action
 * as a word in a list, while scripted message boxes give set answers and keep the questions asked.
 * Each questions row sets whether the configuration was edited and whether an upload is running,
 * runs one command, then compares the questions, the recorded actions and how many save and load
 * requests were signalled. An action that waits for the save window must run once when that window
 * goes, and not again on a second call. Other tests load and save a file in the configuration
 * folder, and check which dropped URL lists count as one configuration file.
 */
#include "ui/main/EditHistory.h"
#include "ui/main/FileFlow.h"
#include "ScriptedMessageBoxes.h"
#include "WorkFolder.h"
#include "config/ConfigFile.h"
#include "config/FileState.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The file commands' questions and what follows each answer, on a window that only
// records what it was asked to do.
class TestFileFlow : public QObject {
    Q_OBJECT

private:
    // Members are built in the order declared, so files, config and history exist before flow is
    // given references to files and history. Flow's callbacks capture this, so they read and
    // change the Rig's own config, history, did and uploading.
    struct Rig {
        Rig()
            : history(config)
            , flow(files, history,
                  { [this](const QString& name) { did << QStringLiteral("caption ") + name; },
                      [this] { return uploading; },
                      [this](const DeviceConfig& loaded) {
                          // Restarting the history after the copy makes the loaded configuration
                          // read as unmodified, which loadAndSaveBeforeUpload checks straight
                          // after a load.
                          config = loaded;
                          history.restart();
                          did << QStringLiteral("replace");
                      },
                      [this] {
                          // Before recording "new", the New callback empties the stored strings
                          // and marks the history unchanged.
                          ResetStoredStrings(config);
                          history.markUnchanged();
                          did << QStringLiteral("new");
                      },
                      [this] { did << QStringLiteral("close"); }, [this] { did << QStringLiteral("forward"); },
                      {} })
        {
            // A fresh Rig starts unedited, so New and Load ask nothing about saving unless edit()
            // runs first.
            ResetStoredStrings(config);
            history.markUnchanged();
        }
        // Appends one token "A" to string 1 and records it, so the history reports the
        // configuration as modified and a later save writes "A" as string 1's bytes.
        void edit()
        {
            config.string(1).AppendToken("A", "A");
            history.record(1);
            history.updateModified();
        }
        WorkFolder folder;
        ScriptedMessageBoxes boxes;
        FileState files;
        DeviceConfig config;
        EditHistory history;
        QStringList did;
        // Returned by the callback that FileFlow calls to learn whether an upload is running; each
        // row sets it before the command.
        bool uploading = false;
        FileFlow flow;
    };

private Q_SLOTS:
    void questions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<QList<MessageBox::Answer>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("did");
        QTest::addColumn<int>("saveWindows");
        using A = MessageBox::Answer;
        const QString save = QStringLiteral("Do you wish to save your current configuration?");
        const QString quit = QStringLiteral("Do you wish to save your current configuration before quitting?");
        const QString running = QStringLiteral("An upload to the TQ-480-VNX is running. Quitting now stops it and "
                                               "leaves the unit half-programmed.\n\nQuit anyway?");
        // On an edited configuration New asks the save question. No runs New at once, Cancel does
        // nothing, and Yes only signals for the save window and waits, so nothing is recorded yet.
        QTest::newRow("New, No") << "new" << true << false << QList<A> { A::No } << QStringList { save }
                                 << QStringList { "new" } << 0;
        QTest::newRow("New, Cancel") << "new" << true << false << QList<A> { A::Cancel } << QStringList { save }
                                     << QStringList {} << 0;
        QTest::newRow("New, Yes waits for the save window")
            << "new" << true << false << QList<A> { A::Yes } << QStringList { save } << QStringList {} << 1;
        QTest::newRow("Load, unedited") << "load" << false << false << QList<A> {} << QStringList {} << QStringList {}
                                        << 0;
        QTest::newRow("Load, edited, No")
            << "load" << true << false << QList<A> { A::No } << QStringList { save } << QStringList {} << 0;
        // Quit asks its save question even on an unedited configuration when no upload runs;
        // answered No, it closes.
        QTest::newRow("Quit, No") << "quit" << false << false << QList<A> { A::No } << QStringList { quit }
                                  << QStringList { "close" } << 0;
        QTest::newRow("Quit during an upload, unedited") << "quit" << false << true << QList<A> { A::Yes }
                                                         << QStringList { running } << QStringList { "close" } << 0;
        // During an upload the upload question comes first, and the save question follows only
        // after Yes on an edited configuration.
        QTest::newRow("Quit during an upload, edited") << "quit" << true << true << QList<A> { A::Yes, A::No }
                                                       << QStringList { running, quit } << QStringList { "close" } << 0;
        // No to the upload question ends the quit: no save question and no close.
        QTest::newRow("Quit during an upload, kept running")
            << "quit" << true << true << QList<A> { A::No } << QStringList { running } << QStringList {} << 0;
    }
    void questions()
    {
        QFETCH(QString, command);
        QFETCH(bool, edited);
        QFETCH(bool, uploading);
        QFETCH(QList<MessageBox::Answer>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, did);
        QFETCH(int, saveWindows);
        Rig rig;
        if (edited)
            rig.edit();
        rig.uploading = uploading;
        rig.boxes.answers = answers;
        QSignalSpy saves(&rig.flow, &FileFlow::saveRequested);
        QSignalSpy loads(&rig.flow, &FileFlow::loadRequested);
        if (command == QLatin1String("new"))
            rig.flow.newFile();
        else if (command == QLatin1String("load"))
            rig.flow.loadFile();
        else
            rig.flow.quit();
        QCOMPARE(rig.boxes.texts(), asked);
        QCOMPARE(rig.did, did);
        QCOMPARE(saves.count(), saveWindows);
        // A load is requested only by the load command when the first answer is No or there is
        // none, because value(0, No) gives No on an empty list. "Load, unedited" has no answers
        // and gives 1; "Load, edited, No" also gives 1.
        QCOMPARE(loads.count(),
            command == QLatin1String("load") && answers.value(0, MessageBox::Answer::No) == MessageBox::Answer::No ? 1
                                                                                                                   : 0);
        // What waited for the save window goes on once it is gone, and only once.
        rig.did.clear();
        // Called twice: only the "New, Yes" row left New waiting, and it must run on the first
        // call only.
        rig.flow.saveWindowGone();
        rig.flow.saveWindowGone();
        QCOMPARE(rig.did, saveWindows ? QStringList { "new" } : QStringList {});
    }

    // A load names the file in the caption and replaces the configuration; a save before
    // an upload writes the file and the configuration is no longer modified.
    void loadAndSaveBeforeUpload()
    {
        Rig rig;
        QVERIFY(QDir().mkpath(ConfigFile::ConfigFolder()));
        const QString path = ConfigFile::ConfigFolder() + QStringLiteral("a.ovl");
        DeviceConfig other;
        ResetStoredStrings(other);
        // A delay of 9 on string 2 tells the loaded configuration apart from the Rig's own.
        other.string(2).Delay = 9;
        QVERIFY(!ConfigFile::save(path, other));
        // The caption gets the file name alone, "a.ovl", although the full folder path was loaded.
        QVERIFY(rig.flow.load(path));
        QCOMPARE(rig.did, (QStringList { "caption a.ovl", "replace" }));
        QCOMPARE(rig.config.string(2).Delay, 9);
        QVERIFY(!rig.history.isModified());
        rig.edit();
        QVERIFY(rig.history.isModified());
        // The save goes to the file just loaded, so reading it back gives string 1 the bytes "A"
        // from edit(), and no question is asked.
        rig.flow.saveBeforeUpload(rig.config);
        QVERIFY(!rig.history.isModified());
        QCOMPARE(ConfigFile::load(path).config.string(1).bytes(), QByteArray("A"));
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    // Only a list of exactly one local file ending in .ovl is taken; a different suffix, two files
    // or a non-local URL is refused.
    void droppedFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");
        QTest::newRow("one configuration") << QList<QUrl> { QUrl::fromLocalFile("/tmp/a.ovl") } << true;
        QTest::newRow("another kind") << QList<QUrl> { QUrl::fromLocalFile("/tmp/a.txt") } << false;
        QTest::newRow("two") << QList<QUrl> { QUrl::fromLocalFile("/tmp/a.ovl"), QUrl::fromLocalFile("/tmp/b.ovl") }
                             << false;
        QTest::newRow("not local") << QList<QUrl> { QUrl("http://example.org/a.ovl") } << false;
    }
    void droppedFiles()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        QMimeData data;
        data.setUrls(urls);
        // A non-empty result means the drop was taken.
        QCOMPARE(!FileFlow::droppedConfigFile(&data).isEmpty(), taken);
    }
};

QTEST_MAIN(TestFileFlow)
#include "tst_fileflow.moc"
