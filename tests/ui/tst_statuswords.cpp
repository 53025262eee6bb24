#include "ui/files/OpenFile.h"
#include "ui/files/SaveFile.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "config/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>

// What the status line and the caption tell a technician: how an upload ended, once its
// boxes have been read; the unit's channel against the configuration's; a read-only file.
class TestStatusWords : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;

    QString unitSaid() const { return form->unitStatus()->text(); }
    bool idle() const
    {
        return QTest::qWaitFor([this] { return !form->device().isBusy(); }, 10000);
    }
    void writeConfig(const QString& name)
    {
        QDir().mkpath(ConfigFile::ConfigFolder());
        QFile f(ConfigFile::ConfigFolder() + name + ConfigFile::Extension);
        QVERIFY(f.open(QIODevice::WriteOnly));
        DeviceConfig config;
        ResetStoredStrings(config);
        config.string(1).AppendToken("R", "R");
        QVERIFY(f.write(ConfigFile::write(config)) > 0);
    }
    // File › Load, and the name picked in the window it opens.
    void openByName(const QString& name)
    {
        form->Load_Click();
        OpenFile* open = fx->program().openFileIfLoaded();
        QVERIFY(open && open->isVisible());
        QVERIFY2(pickEntry(child<QComboBox>(open, "PatternSelector"), name), qPrintable(name));
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(100);
        form = fx->activeMainWindow();
        QVERIFY(form);
    }
    void cleanup() { fx.reset(); }

    // However an upload ends, the line says so while its box is read and after: the box
    // waits for the user with the event loop running, as a real one does.
    void uploadEnds_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said"); // the whole line, as a pattern
        QTest::newRow("complete") << ""
                                  << R"(upload complete: 40 bytes in \d+\.\d s)";
        QTest::newRow("the unit silent at byte 5") << "silent 8"
                                                   << "upload failed: no answer at string 1, byte 5";
        QTest::newRow("a wrong answer at a delay") << "wrong 10"
                                                   << "upload failed: unexpected answer 0x15 at string 1, its delay";
        QTest::newRow("the port lost") << "pull 9"
                                       << "upload failed: COM3 was lost at string 1, its delay";
    }
    void uploadEnds()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        FakeSerialPort& port = *fx->app.port;
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("ABCDE"));
        const QStringList words = fault.split(u' ');
        if (words[0] == QLatin1String("silent"))
            port.device.faults.silentFrom = words[1].toInt();
        else if (words[0] == QLatin1String("wrong"))
            port.device.faults.wrongAt = words[1].toInt();
        else if (words[0] == QLatin1String("pull"))
            port.pullAfterSends = words[1].toInt();
        port.answerDelayMs = 5;
        QStringList whileBoxesShow;
        fx->boxes.onShow = [&](const ScriptedMessageBoxes::Box&) {
            // Longer than the progress display's refresh.
            QTest::qWait(1200);
            whileBoxesShow << unitSaid();
        };
        QTest::mouseClick(child<QPushButton>(form, "UploadButton"), Qt::LeftButton);
        QVERIFY(idle());
        fx->boxes.onShow = nullptr;
        const QRegularExpression whole(QRegularExpression::anchoredPattern(said));
        QVERIFY2(whole.match(unitSaid()).hasMatch(), qPrintable(unitSaid()));
        QVERIFY(!fx->boxes.boxes.isEmpty());
        for (const QString& line : std::as_const(whileBoxesShow))
            QCOMPARE(line, unitSaid());
    }

    // After a port change the unit's channel is shown beside the configuration's when
    // they differ, with what Upload will do; a configuration nobody touched takes the unit's.
    void channelAfterAPortChange_data()
    {
        QTest::addColumn<QString>("before"); // what the user did first
        QTest::addColumn<char>("unitDigit");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("channelIndex"); // of the configuration, after
        QTest::newRow("untouched, the unit's taken") << "" << '2' << "channel CC2 read from the unit" << 0;
        QTest::newRow("typed, the unit differs")
            << "type" << '2' << "unit: CC2 \u00b7 this configuration: CC3, Upload sets CC3" << 1;
        QTest::newRow("typed, the unit agrees") << "type" << '3' << "channel CC3 read from the unit" << 1;
        QTest::newRow("channel clicked, the unit differs")
            << "click CC4" << '3' << "unit: CC3 \u00b7 this configuration: CC4, Upload sets CC4" << 2;
    }
    void channelAfterAPortChange()
    {
        QFETCH(QString, before);
        QFETCH(char, unitDigit);
        QFETCH(QString, said);
        QFETCH(int, channelIndex);
        QCOMPARE(form->config().CcAltIndex, quint8(1)); // the start-up unit said CC3
        if (before == QLatin1String("type"))
            QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("A"));
        else if (before == QLatin1String("click CC4"))
            QTest::mouseClick(child<QRadioButton>(form, "OptionCcAlt_2"), Qt::LeftButton);
        FakeSerialPort& port = *fx->app.port;
        port.device.channelDigit = unitDigit;
        form->changePort(QStringLiteral("5"), QStringLiteral("/dev/ttyFAKE4"));
        QVERIFY(idle());
        QCOMPARE(unitSaid(), said);
        QCOMPARE(form->config().CcAltIndex, quint8(channelIndex));
        QVERIFY(child<QRadioButton>(form, qPrintable(QStringLiteral("OptionCcAlt_%1").arg(channelIndex)))->isChecked());
    }

    // A file that refuses saves says so when it is opened, not first when a save fails.
    void readOnlyFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << "writable" << false;
        QTest::newRow("read-only") << "read-only" << true;
        QTest::newRow("a link to a read-only file") << "link" << true;
    }
    void readOnlyFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readOnly);
        writeConfig(QStringLiteral("plain"));
        const QString plain = ConfigFile::ConfigFolder() + QStringLiteral("plain.ovl");
        QString name = QStringLiteral("plain");
        if (kind != QLatin1String("writable"))
            QVERIFY(QFile::setPermissions(plain, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (kind == QLatin1String("link")) {
            name = QStringLiteral("linked");
            QVERIFY(QFile::link(plain, ConfigFile::ConfigFolder() + QStringLiteral("linked.ovl")));
        }
        openByName(name);
        QLabel* fileStatus = form->fileStatus();
        const QString file = name + QStringLiteral(".ovl");
        QCOMPARE(shownTitle(form),
            readOnly ? file + QStringLiteral(" (read-only)  -  TQ-480-VNX") : file + QStringLiteral("  -  TQ-480-VNX"));
        QCOMPARE(fileStatus->isVisible(), readOnly);
        if (readOnly)
            QCOMPARE(fileStatus->text(), QStringLiteral("(read-only)"));

        // An edit keeps the mark beside the modified one; a save under a new name drops it.
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("x"));
        QCOMPARE(shownTitle(form),
            readOnly ? file + QStringLiteral("* (read-only)  -  TQ-480-VNX")
                     : file + QStringLiteral("*  -  TQ-480-VNX"));
        form->Save_click();
        SaveFile* save = fx->program().saveFileIfLoaded();
        QVERIFY(save && save->isVisible());
        QTest::keyClicks(child<QLineEdit>(save, "ModelToSave"), QStringLiteral("copy"));
        QTest::mouseClick(child<QPushButton>(save, "SaveNew"), Qt::LeftButton);
        QCOMPARE(shownTitle(form), QStringLiteral("copy.ovl  -  TQ-480-VNX"));
        QVERIFY(!fileStatus->isVisible());

        // And a new configuration has no file to refuse anything.
        if (readOnly) {
            openByName(name);
            QVERIFY(fileStatus->isVisible());
            form->reloadMainForm();
            QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
            QVERIFY(!fileStatus->isVisible());
        }
    }
};

QTEST_MAIN(TestStatusWords)
#include "tst_statuswords.moc"
