#include "ui/ports/CommPortNum.h"
#include "ui/main/Main_form.h"
#include "ui/files/OpenFile.h"
#include "FolderPorts.h"
#include "ScriptedMessageBoxes.h"
#include "SimProcess.h"
#include "WidgetHelpers.h"
#include "WorkFolder.h"
#include "config/ConfigFile.h"
#include "device/DeviceModel.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The whole program against tq480vnx-sim on a pseudo-terminal: the port chosen in the
// port window, a configuration picked from its file, uploaded.
class TestProgramSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadFileAndUpload()
    {
        SimProcess sim({ "--channel", "4" }, 7);
        QVERIFY(!sim.waitReady().isEmpty());
        WorkFolder work;
        QVERIFY(work.isCurrent());
        QDir().mkpath(ConfigFile::ConfigFolder());

        DeviceConfig c;
        ResetStoredStrings(c);
        c.ShowOnPower = 1;
        c.CcOnUpload = 1;
        c.CcAltIndex = 0;
        c.string(1).AppendToken("O", "O");
        c.string(1).AppendToken("K", "K");
        c.string(1).AppendToken(" '<CR>' ", "\r");
        c.string(1).Delay = 300;
        c.string(7).AppendToken(" 'Cursor Position 10' ", QByteArray("\xff\x02\x0a"));
        c.string(7).AppendToken(" '&hFF' ", "\xff");
        c.string(10).Delay = 65535;
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("e2e.ovl"), c));

        const QString folder = sim.portFolder();
        ScriptedMessageBoxes boxes;
        Program program(folderPortServices(folder));
        program.start();

        auto* list = program.commPortNumIfLoaded()->findChild<QComboBox*>(QStringLiteral("CommPortList"));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(1), QStringLiteral("COM7  available"));
        // The device once, what it is, and the link that numbers it.
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(),
            QStringLiteral("%1 - simulated TQ-480-VNX (linked as %2/COM7)").arg(sim.device(), folder));
        QVERIFY(pickEntry(list, QStringLiteral("COM7  available")));
        QVERIFY(pickEntry(child<QComboBox>(program.openFileIfLoaded(), "PatternSelector"), QStringLiteral("e2e")));
        Main_form* main = program.mainFormIfLoaded();
        QVERIFY(main && main->isVisible());
        QVERIFY(boxes.boxes.isEmpty());
        // The device said CC4; the buttons show the file's channel, which is what goes out.
        QTRY_VERIFY(!main->device().isBusy());
        QVERIFY(main->findChild<QRadioButton*>(QStringLiteral("OptionCcAlt_0"))->isChecked());

        QTRY_VERIFY(!main->device().isBusy());
        QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("UploadButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!main->device().isBusy(), 20000);
        QCOMPARE(boxes.texts(), QStringList { QStringLiteral("Upload completed successfully!") });

        DeviceModel::Upload expected;
        for (int n = 1; n <= 10; ++n) {
            expected.strings[size_t(n - 1)] = c.string(n).bytes();
            expected.delays[size_t(n - 1)] = quint16(c.string(n).Delay);
        }
        expected.showOnPower = 1;
        expected.ccOnUpload = 1;
        expected.channel = 0;
        QTRY_COMPARE(sim.uploads(), QStringLiteral("upload 1\n") + DeviceModel::describe(expected));
        // The upload saved the configuration into its file first: still the same.
        QFile f(ConfigFile::ConfigFolder() + QStringLiteral("e2e.ovl"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), ConfigFile::write(c));
    }
};

QTEST_MAIN(TestProgramSim)
#include "tst_programsim.moc"
