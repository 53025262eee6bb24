/*
 * Drives the main window's upload to the unit, the channel query and the factory reset against the
 * fixture's scripted serial port and scripted message boxes. init() waits out the channel query
 * the window's load sequence starts, records the Upload button's idle colour, then empties the
 * sent bytes, the device's answer counter, the box log and the snapshots, so every count in a test
 * starts at that test's own click. Each box shown calls onShow, which adds a snapshot of the
 * progress display to `seen`. Tests click, wait until the device controls are no longer busy, then
 * compare boxes, snapshots and sent bytes, and most end with verifyIdle().
 */
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "config/ConfigFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {
// The exact wording of the failure boxes, kept here so the data rows and the checks compare
// against the same strings.
const QString CannotCommunicate = QStringLiteral(
    "Cannot communicate with the TQ-480-VNX. Cycle power, then check connection cable and programming switch.");
const QString Problem
    = QStringLiteral("Problem sending data to the TQ-480-VNX. Cycle power on the TQ-480-VNX and re-try operation");
const QString CommTitle = QStringLiteral("Error With TQ-480-VNX communication");
const QString DeviceTitle = QStringLiteral("Error With TQ-480-VNX");
// Text of the box for a failed firmware check. In failures() it comes alone, under the
// communication title.
const QString Firmware
    = QStringLiteral("Make sure you are not in Playback Mode. If error persists, use earlier Version GUI.");

// What the upload display looked like when a box came up.
struct UploadView {
    // Filled by display() at the moment a box appears: whether the bar shows, the percentage text,
    // the Upload button's caption and its Button palette colour.
    bool barVisible = false;
    QString percent;
    QString caption;
    QColor colour;
};
} // namespace

class TestUpload : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    ScriptedMessageBoxes* boxes = nullptr;
    TestProgram* app = nullptr;
    // A guarded pointer that turns null when the window is deleted, as after Yes to quitting, so
    // waitIdle() stops instead of reading a destroyed window.
    QPointer<Main_form> form;
    // One snapshot per box shown, in order, so seen.last() is the display while the final box was
    // up.
    QList<UploadView> seen;

    template <typename T> T* w(const char* name) const { return child<T>(form, name); }
    QPushButton* uploadButton() const { return w<QPushButton>("UploadButton"); }
    UploadView display() const
    {
        return { w<QProgressBar>("ProgressBar")->isVisible(), w<QLabel>("PercentageLabel")->text(),
            uploadButton()->text(), uploadButton()->palette().color(QPalette::Button) };
    }
    // The state every upload must return to, whether it succeeds or fails: bar hidden and back to
    // 0, both percentage labels hidden, caption and colour back to their idle values, tracker
    // stopped, no override cursor, port closed.
    void verifyIdle()
    {
        QVERIFY(!w<QProgressBar>("ProgressBar")->isVisible());
        QCOMPARE(w<QProgressBar>("ProgressBar")->value(), 0);
        QVERIFY(!w<QLabel>("PercentLabel")->isVisible());
        QVERIFY(!w<QLabel>("PercentageLabel")->isVisible());
        QCOMPARE(uploadButton()->text(), QStringLiteral("Upload"));
        QCOMPARE(uploadButton()->palette().color(QPalette::Button), idleColour);
        QVERIFY(!form->device().uploadTracker().isActive());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!app->port->isOpen());
    }
    // Read in init() after the start-up query, before any test touches the button.
    QColor idleColour;
    // The exchanges run from the event loop; the boxes and the display are final once it is idle.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!form || !form->device().isBusy(), 10000); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(150);
        boxes = &fx->boxes;
        app = &fx->app;
        seen.clear();
        // Installed before the window is fetched. Anything it records during start-up is discarded
        // at the end of init().
        boxes->onShow = [this](const ScriptedMessageBoxes::Box&) { seen << display(); };
        form = fx->mainWindow();
        QVERIFY(form);
        waitIdle(); // the load sequence's channel query
        idleColour = uploadButton()->palette().color(QPalette::Button);
        app->port->sent.clear();
        // The fake device counts answers per upload, so failure positions in the tests count from
        // the test's own upload.
        app->port->device.answered = 0;
        boxes->clear();
        seen.clear();
    }
    void cleanup() { fx.reset(); }

    void successShowsFullDisplayThenIdle()
    {
        // One one-byte token and a delay of 300 in string 1.
        form->config().string(1).AppendToken("A", "A");
        form->config().string(1).Delay = 300;
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Upload completed successfully!") });
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("TQ-480-VNX"));
        QCOMPARE(seen[0].barVisible, true);
        QCOMPARE(seen[0].percent, QStringLiteral("100 %"));
        QCOMPARE(seen[0].caption, QStringLiteral("Uploading"));
        QCOMPARE(seen[0].colour, QColor(0, 255, 0));
        // The progress maximum is one more here than the 35 that progressFigures() sees, and the
        // count reaches it, so the box shows "100 %".
        QCOMPARE(form->device().progressMax(), 36);
        QCOMPARE(form->device().progressCount(), 36);
        const QByteArray sent = app->port->sent;
        // The first byte is the firmware query, which failures() shows as the only byte sent when
        // that check fails. 0xee follows as the upload's start byte, the byte
        // reentryAndEditsDuringUpload() counts once per upload.
        QCOMPARE(sent.left(5), QByteArray("\xfb\xee\x00\x01\x41", 5));
        QCOMPARE(sent.mid(5, 2), QByteArray("\x2c\x01", 2)); // 300 seconds
        // One byte for the firmware query, plus 37 for the upload stream.
        QCOMPARE(sent.size(), 1 + 37);
        QVERIFY(app->port->device.lastUpload);
        QCOMPARE(app->port->device.lastUpload->strings[0], QByteArray("A"));
        QCOMPARE(app->port->device.lastUpload->channel, form->config().CcAltIndex);
        verifyIdle();
    }

    // A ticked box goes out as 1, in the stream's order of the four options.
    void checkBoxesReachTheDevice()
    {
        for (const char* name : { "ShowOnPower", "CcOnUpload" }) {
            auto* box = w<QCheckBox>(name);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            QVERIFY(box->isChecked());
        }
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        const DeviceModel::Upload& got = *app->port->device.lastUpload;
        // Only the two boxes ticked above arrive as 1. The other two options stay 0.
        QCOMPARE(int(got.showOnPower), 1);
        QCOMPARE(int(got.showOnUpload), 0);
        QCOMPARE(int(got.ccOnPower), 0);
        QCOMPARE(int(got.ccOnUpload), 1);
    }

    void progressFigures()
    {
        // With the default configuration the maximum is 35.
        form->SetProgressMax();
        QCOMPARE(form->device().progressMax(), 35);
        form->device().setProgressCount(18);
        form->UploadTracker_Timer();
        // 18 of 35 is 51.428… %, shown to two decimals with a space before the sign.
        QCOMPARE(w<QLabel>("PercentageLabel")->text(), QStringLiteral("51.43 %"));
        QCOMPARE(w<QProgressBar>("ProgressBar")->value(), 18);
        QCOMPARE(form->device().uploadTracker().interval(), 500);
        // The timer is stopped here because no upload is running to stop it, and
        // verifyIdle()-style checks in later tests expect it inactive.
        form->device().uploadTracker().stop();
    }

    // Failures: the boxes in order with their titles, the button's colour while the last
    // box shows, and nothing sent after the byte that failed.
    void failures_data()
    {
        QTest::addColumn<int>("silentFrom");
        QTest::addColumn<int>("wrongAt");
        QTest::addColumn<int>("firmwareFault"); // 0 none, 1 silent, 2 wrong answer
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QColor>("lastColour");
        QTest::addColumn<int>("sentBytes");
        const QColor green(0, 255, 0);
        const QColor red(255, 0, 0);
        // The firmware rows have no colour because the bar never shows. Only the firmware query
        // byte goes out.
        QTest::newRow("firmware silent") << 0 << 0 << 1 << QStringList { Firmware } << QStringList { CommTitle }
                                         << QColor() << 1;
        QTest::newRow("firmware wrong answer")
            << 0 << 0 << 2 << QStringList { Firmware } << QStringList { CommTitle } << QColor() << 1;
        // sentBytes is the firmware query plus every stream byte up to and including the one that
        // failed: silent from answer 1 gives 1 + 1 = 2.
        QTest::newRow("start byte unanswered")
            << 1 << 0 << 0 << QStringList { CannotCommunicate } << QStringList { CommTitle } << green << 2;
        QTest::newRow("start byte wrong answer")
            << 0 << 1 << 0 << QStringList { CannotCommunicate } << QStringList { CommTitle } << green << 2;
        QTest::newRow("power-on flag unanswered") << 2 << 0 << 0 << QStringList { Problem, CannotCommunicate }
                                                  << QStringList { DeviceTitle, CommTitle } << red << 3;
        // Answer 12 unanswered gives 1 + 12 = 13 bytes sent. This row expects red, while the
        // data-byte rows that follow expect green.
        QTest::newRow("string 4 count unanswered") << 12 << 0 << 0 << QStringList { Problem, CannotCommunicate }
                                                   << QStringList { DeviceTitle, CommTitle } << red << 13;
        QTest::newRow("string 4 data unanswered") << 13 << 0 << 0 << QStringList { Problem, CannotCommunicate }
                                                  << QStringList { DeviceTitle, CommTitle } << green << 14;
        QTest::newRow("string 4 data wrong answer") << 0 << 14 << 0 << QStringList { Problem, CannotCommunicate }
                                                    << QStringList { DeviceTitle, CommTitle } << green << 15;
        // Answer 39 is the last counted byte, so 40 bytes go out in all.
        QTest::newRow("channel unanswered") << 39 << 0 << 0 << QStringList { Problem, CannotCommunicate }
                                            << QStringList { DeviceTitle, CommTitle } << red << 40;
        // The device counts each upload's answers from its start byte, so a second
        // upload fails at the same byte as the first.
        QTest::newRow("second upload, power-on flag unanswered")
            << 2 << 0 << -1 << QStringList { Problem, CannotCommunicate } << QStringList { DeviceTitle, CommTitle }
            << red << 3;
    }
    void failures()
    {
        QFETCH(int, silentFrom);
        QFETCH(int, wrongAt);
        QFETCH(int, firmwareFault);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, titles);
        QFETCH(QColor, lastColour);
        QFETCH(int, sentBytes);
        // Answers counted per upload: start 1, power-on flag 2, strings 1 to 3 with count
        // and delay 3 to 11, string 4's count 12 and its data 13 to 15.
        form->config().string(4).AppendToken("x", "x");
        form->config().string(4).AppendToken("y", "y");
        form->config().string(4).AppendToken("z", "z");
        // The faults are set only after this upload, so it succeeds and the second upload's
        // answers count from 1 again.
        if (firmwareFault < 0) {
            // A first upload that succeeds.
            QTest::mouseClick(uploadButton(), Qt::LeftButton);
            waitIdle();
            QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Upload completed successfully!") });
            boxes->clear();
            seen.clear();
            app->port->sent.clear();
        }
        app->port->device.faults.silentFrom = silentFrom;
        app->port->device.faults.wrongAt = wrongAt;
        // 1 leaves the firmware query unanswered, 2 gets a wrong answer to it, and 0 or -1 leaves
        // the check alone.
        app->port->device.faults.ignoreFirmwareQuery = firmwareFault == 1;
        app->port->device.faults.wrongFirmwareAnswer = firmwareFault == 2;
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(boxes->texts(), texts);
        // Titles are checked only for as many boxes as the row lists.
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(boxes->boxes[i].title, titles[i]);
        if (lastColour.isValid())
            QCOMPARE(seen.last().colour, lastColour);
        else
            QVERIFY(!seen.last().barVisible); // the firmware check shows nothing else
        // Proves nothing went out after the failing byte.
        QCOMPARE(app->port->sent.size(), sentBytes);
        verifyIdle();
    }

    void dataByteUnansweredMidString()
    {
        form->config().string(4).AppendToken("x", "x");
        form->config().string(4).AppendToken("y", "y");
        // With two tokens, string 4's data bytes are answers 13 and 14, so the second of them gets
        // no answer.
        app->port->device.faults.silentFrom = 14; // string 4's second data byte
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(boxes->texts(), (QStringList { Problem, CannotCommunicate }));
        QCOMPARE(seen.last().colour, QColor(0, 255, 0));
        // Both data bytes were sent. The unanswered 'y' is the last byte out.
        QVERIFY(app->port->sent.endsWith("xy"));
        verifyIdle();
    }

    void portHeldByAnotherProgram()
    {
        QTemporaryDir dir;
        // Points the loaded file into an empty temporary folder, so a save would leave a file
        // there.
        fx->files().ConfigFilePath = dir.filePath(QStringLiteral("held.ovl"));
        // Port 3 is reported as taken by another program when opened.
        app->port->heldPorts = { 3 };
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(
            boxes->texts(), QStringList { QStringLiteral("Port not available, please free up the selected port") });
        QCOMPARE(boxes->boxes[0].title, QStringLiteral("Comm Port Error"));
        QVERIFY(app->port->sent.isEmpty());
        // The port error stops the upload before the save into the loaded file.
        QVERIFY(!QFile::exists(fx->files().ConfigFilePath));
        verifyIdle();
    }

    void adapterPulledOut()
    {
        // Counted from the upload's opening of the port: the start byte, the power-on
        // flag and string 1's count and delay, string 2's count go out; its delay's low
        // byte gets no answer.
        app->port->pullAfterSends = 6;
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(boxes->texts(), (QStringList { Problem, CannotCommunicate }));
        QCOMPARE(boxes->boxes[0].title, DeviceTitle);
        QCOMPARE(boxes->boxes[1].title, CommTitle);
        verifyIdle();
    }

    void savesIntoTheLoadedFileFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("loaded.ovl"));
        fx->files().ConfigFilePath = path;
        form->config().string(2).AppendToken("Q", "Q");
        // The stream fails at its first answer, yet the file already holds the window's
        // configuration, so the save comes before sending.
        app->port->device.faults.silentFrom = 1; // the upload itself fails
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), ConfigFile::write(form->config()));
    }

    // The save before the upload fails (its folder gone, or the flush to the disk): the
    // box names the file, the folder and the reason, the old file is untouched, the
    // unit still gets what the window shows, and the caption keeps its modified mark.
    void saveFailureShowsThenUploads_data()
    {
        QTest::addColumn<bool>("folderGone");
        QTest::newRow("folder gone") << true;
        QTest::newRow("flush fails") << false;
    }
    void saveFailureShowsThenUploads()
    {
        QFETCH(bool, folderGone);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("loaded.ovl"));
        QVERIFY(!ConfigFile::save(path, form->config()));
        QVERIFY(form->load_file(path));
        const QByteArray old = ConfigFile::write(form->config());
        form->config().string(2).AppendToken("Q", "Q");
        // The configuration was edited directly, so the window is told to refresh. The caption
        // then shows the modified mark.
        form->RefreshSerialString();
        QCOMPARE(shownTitle(form), QStringLiteral("loaded.ovl*  -  TQ-480-VNX"));
        if (folderGone)
            QVERIFY(QDir(dir.path()).removeRecursively());
        else
            ConfigFile::setSaveFault(
                [](ConfigFile::SaveStep step) { return step == ConfigFile::SaveStep::Flush ? EIO : 0; });
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        // Removed before any check, so a failing comparison cannot leave the hook in place for
        // later tests.
        ConfigFile::setSaveFault(nullptr);
        QCOMPARE(boxes->texts(),
            (QStringList { QStringLiteral("The configuration could not be saved as 'loaded.ovl'."),
                QStringLiteral("Upload completed successfully!") }));
        const QString details = boxes->boxes[0].details;
        QVERIFY2(
            details.contains(QStringLiteral("Folder: ") + QDir::toNativeSeparators(dir.path())), qPrintable(details));
        QVERIFY2(
            details.contains(QString::fromLocal8Bit(std::strerror(folderGone ? ENOENT : EIO))), qPrintable(details));
        QCOMPARE(seen[0].caption, QStringLiteral("Upload")); // shown before the stream starts
        QCOMPARE(app->port->device.lastUpload->strings[1], QByteArray("Q"));
        QCOMPARE(shownTitle(form), QStringLiteral("loaded.ovl*  -  TQ-480-VNX"));
        // The old file is compared only in the flush case. In the other case its folder, and the
        // file with it, were removed.
        if (!folderGone) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), old);
        }
        verifyIdle();
    }

    // After a save before an upload, the caption no longer carries the modified mark.
    void saveBeforeUploadClearsTheMark()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("loaded.ovl"));
        QVERIFY(!ConfigFile::save(path, form->config()));
        QVERIFY(form->load_file(path));
        form->config().string(2).AppendToken("Q", "Q");
        form->RefreshSerialString();
        QVERIFY(form->isModified());
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(shownTitle(form), QStringLiteral("loaded.ovl  -  TQ-480-VNX"));
    }

    void nothingSavedWithoutLoadedFile()
    {
        QTemporaryDir dir;
        // The working directory is an empty temporary folder, so any file a save wrote under a
        // relative name would show up in it.
        QDir::setCurrent(dir.path());
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // Presses during an upload are ignored, and the upload sends the configuration as it
    // stood when it started.
    void reentryAndEditsDuringUpload()
    {
        app->port->answerDelayMs = 2;
        form->config().string(1).AppendToken("A", "A");
        bool fired = false;
        // Once the stream is going out, whatever the load on the machine.
        QMetaObject::Connection started;
        // Disconnects on the first emission, so the edit and the presses run once, during this
        // upload only.
        started = connect(&form->device(), &DeviceControls::uploadShown, form, [&] {
            disconnect(started);
            // Queued to the next pass of the event loop, while the stream is going out.
            QTimer::singleShot(0, form, [&] {
                fired = true;
                QVERIFY(form->device().isBusy());
                form->config().string(1).AppendToken("B", "B");
                QTest::mouseClick(uploadButton(), Qt::LeftButton);
                QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("FactoryDefButton")), Qt::LeftButton);
            });
        });
        // Only the completion box is expected. The ignored presses must show no box of their own.
        boxes->answers = { MessageBox::Answer::Ok };
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QVERIFY(fired);
        QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Upload completed successfully!") });
        // One start byte means the second Upload press started nothing. No 0xfa means the factory
        // reset, whose byte factoryReset() shows, was not sent either.
        QCOMPARE(app->port->sent.count(char(0xee)), 1);
        QCOMPARE(app->port->sent.count(char(0xfa)), 0);
        // The token added mid-upload is missing from what the unit received.
        QCOMPARE(app->port->device.lastUpload->strings[0], QByteArray("A"));
        verifyIdle();
    }

    // The upload takes away only the busy pointer it set; one that another part of the
    // program set stays until that part takes it away.
    void theUploadRemovesOnlyItsOwnPointer()
    {
        // A pointer set before the upload, standing for one that another part of the program owns.
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        bool busyDuring = false;
        QMetaObject::Connection started;
        started = connect(&form->device(), &DeviceControls::uploadShown, form, [&] {
            disconnect(started);
            busyDuring
                = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        boxes->answers = { MessageBox::Answer::Ok };
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QVERIFY(busyDuring);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        // The test takes its own cross pointer away, so verifyIdle() finds no override cursor.
        QGuiApplication::restoreOverrideCursor();
        verifyIdle();
    }

    void staleByteIsNotAnAnswer()
    {
        // A 10 left over from an earlier exchange must not pass for the start byte's answer.
        app->port->device.faults.silentFrom = 1;
        // The stray 10 is delivered from the event loop after the click, while the upload waits
        // for its start byte's answer. The device itself never answers that byte.
        QTimer::singleShot(0, form, [this] { app->port->injectIncoming(QByteArray(1, 10)); });
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QCOMPARE(boxes->texts(), QStringList { CannotCommunicate });
    }

    // Quit or the close box while an upload runs: the question says what quitting does
    // to the unit. Yes ends the program and the upload; No (the default) keeps both.
    // Edits that are in no file are still offered a save after Yes, and Cancel to that
    // keeps the program and the upload going.
    void quittingDuringUpload_data()
    {
        QTest::addColumn<bool>("byQuit");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("cancelSave");
        QTest::newRow("close box, Yes") << false << true << false << false;
        QTest::newRow("close box, No") << false << false << false << false;
        QTest::newRow("Quit, Yes") << true << true << false << false;
        QTest::newRow("Quit, No") << true << false << false << false;
        QTest::newRow("edited, close box, Yes, no save") << false << true << true << false;
        QTest::newRow("edited, Quit, Yes, no save") << true << true << true << false;
        QTest::newRow("edited, close box, Yes, Cancel") << false << true << true << true;
        QTest::newRow("edited, Quit, Yes, Cancel") << true << true << true << true;
        QTest::newRow("edited, Quit, No") << true << false << true << false;
    }
    void quittingDuringUpload()
    {
        QFETCH(bool, byQuit);
        QFETCH(bool, yes);
        QFETCH(bool, edited);
        QFETCH(bool, cancelSave);
        if (edited) {
            auto* serOut = w<QPlainTextEdit>("SerOutText");
            serOut->setFocus();
            QTest::keyClicks(serOut, "A");
            QVERIFY(form->isWindowModified());
        }
        const bool asksSave = edited && yes;
        app->port->answerDelayMs = 2;
        QPointer<Main_form> watch(form);
        // Answers are used in order: the quit question, then the save question if there is one,
        // then Ok for the completion box.
        boxes->answers << (yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
        if (asksSave)
            boxes->answers << (cancelSave ? MessageBox::Answer::Cancel : MessageBox::Answer::No);
        boxes->answers << MessageBox::Answer::Ok;
        // 20 ms after the click, so the quit arrives while the upload is running.
        QTimer::singleShot(20, form, [this, byQuit] {
            if (byQuit)
                QTest::keyClick(form, Qt::Key_Q, Qt::ControlModifier);
            else
                form->close();
        });
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        waitIdle();
        QVERIFY(!boxes->boxes.isEmpty());
        const auto& question = boxes->boxes[0];
        QVERIFY2(question.text.contains(QLatin1String("upload to the TQ-480-VNX is running"))
                && question.text.contains(QLatin1String("half-programmed")),
            qPrintable(question.text));
        QCOMPARE(question.buttons, MessageBox::Buttons::YesNo);
        QCOMPARE(question.defaultButton, std::optional<MessageBox::Answer>(MessageBox::Answer::No));
        if (asksSave) {
            QVERIFY(boxes->boxes.size() >= 2);
            QCOMPARE(boxes->boxes[1].text,
                QStringLiteral("Do you wish to save your current configuration before quitting?"));
        }
        // Yes, with no Cancel to the save question, destroys the window. No further box appears,
        // the port is closed, the pointer is restored and the unit has no finished upload.
        if (yes && !(asksSave && cancelSave)) {
            QTRY_VERIFY(!watch);
            QCOMPARE(boxes->boxes.size(), asksSave ? 2 : 1);
            QVERIFY(!app->port->isOpen());
            QVERIFY(!QGuiApplication::overrideCursor());
            QVERIFY(!app->port->device.lastUpload);
            form = nullptr;
            return;
        }
        // No, or Cancel to the save, keeps the window, and the upload runs to its completion box.
        QVERIFY(watch && form->isVisible());
        QCOMPARE(boxes->texts().last(), QStringLiteral("Upload completed successfully!"));
        QVERIFY(app->port->device.lastUpload);
        // Declining to quit does not save, so an edited window stays marked as modified.
        QCOMPARE(form->isWindowModified(), edited);
        verifyIdle();
    }

    // Upload or Restore Factory Defaults pressed while a load sequence's channel query
    // holds the port runs once the query has ended.
    void pressDuringChannelQuery_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Upload") << "UploadButton";
        QTest::newRow("Restore Factory Defaults") << "FactoryDefButton";
    }
    void pressDuringChannelQuery()
    {
        QFETCH(QString, button);
        app->port->answerDelayMs = 2;
        // Answers the factory-reset confirmation. The Upload row shows no question.
        boxes->answers = { MessageBox::Answer::Yes };
        // Reloading starts a new channel query, which the next line confirms is still holding the
        // engine when the button is pressed.
        form->reloadMainForm();
        QCOMPARE(form->device().engine().operation(), DeviceEngine::Operation::ChannelQuery);
        QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
        waitIdle();
        if (button == QLatin1String("UploadButton")) {
            QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Upload completed successfully!") });
            QVERIFY(app->port->device.lastUpload);
        } else {
            QCOMPARE(boxes->boxes.size(), 1);
            QCOMPARE(app->port->device.factoryResets, 1);
        }
        // The channel index stays at 1 after the query and the pressed operation.
        QVERIFY(form->config().CcAltIndex == 1); // the query's answer still counts
        verifyIdle();
    }

    void channelQuery_data()
    {
        QTest::addColumn<char>("digit");
        QTest::addColumn<int>("answerDelay");
        QTest::addColumn<int>("checked");
        QTest::newRow("CC2") << '2' << 0 << 0;
        QTest::newRow("CC3") << '3' << 0 << 1;
        QTest::newRow("CC4") << '4' << 0 << 2;
        // A digit that names no channel leaves the index at 1, the start-up value.
        QTest::newRow("7 is no channel") << '7' << 0 << 1;
        // An answer 200 ms late is ignored, so the index stays at 1 instead of becoming 2.
        QTest::newRow("too late") << '4' << 200 << 1;
    }
    void channelQuery()
    {
        QFETCH(char, digit);
        QFETCH(int, answerDelay);
        QFETCH(int, checked);
        app->port->device.channelDigit = digit;
        app->port->answerDelayMs = answerDelay;
        form->QueryCcAltChannel();
        waitIdle();
        QCOMPARE(form->config().CcAltIndex, checked);
        const auto* radio = form->findChild<QRadioButton*>(QStringLiteral("OptionCcAlt_%1").arg(checked));
        QVERIFY(radio->isChecked());
        QVERIFY(boxes->boxes.isEmpty());
        // The query closes the port whether the answer was used or ignored.
        QVERIFY(!app->port->isOpen());
    }

    void channelQueryPortError()
    {
        app->port->device.channelDigit = '4';
        // Port 3 is reported as absent, so the query cannot open it.
        app->port->absentPorts = { 3 };
        form->QueryCcAltChannel();
        waitIdle();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].title, CommTitle);
        // A failed query leaves the channel from start-up in place.
        QCOMPARE(form->config().CcAltIndex, 1);
    }

    void optionClickSetsChannel()
    {
        // OptionCcAlt_2 is the third option, index 2, the one named CC4 in the channel tests.
        auto* cc4 = form->findChild<QRadioButton*>(QStringLiteral("OptionCcAlt_2"));
        QTest::mouseClick(cc4, Qt::LeftButton, {}, QPoint(6, 6));
        QCOMPARE(form->config().CcAltIndex, 2);
    }

    void factoryReset_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("sent");
        // Yes sends the single reset byte, and No sends nothing.
        QTest::newRow("Yes") << int(MessageBox::Answer::Yes) << QByteArray("\xfa");
        QTest::newRow("No") << int(MessageBox::Answer::No) << QByteArray();
    }
    void factoryReset()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, sent);
        boxes->answers = { MessageBox::Answer(answer) };
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("FactoryDefButton")), Qt::LeftButton);
        waitIdle();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text,
            QStringLiteral("Are you sure you want to reset all parameters to the factory default settings?"));
        QCOMPARE(boxes->boxes[0].buttons, MessageBox::Buttons::YesNo);
        // Enter (or Tab, Space, Enter from the hex box) must not reset the device.
        QCOMPARE(boxes->boxes[0].defaultButton, std::optional<MessageBox::Answer>(MessageBox::Answer::No));
        QCOMPARE(app->port->sent, sent);
        // The device counts one reset per byte received: 1 for Yes, 0 for No.
        QCOMPARE(app->port->device.factoryResets, sent.size());
        QVERIFY(!app->port->isOpen());
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
