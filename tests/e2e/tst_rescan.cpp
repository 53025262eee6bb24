#include "ui/ports/CommPortNum.h"
#include "FolderPorts.h"
#include "ScriptedMessageBoxes.h"
#include "SimProcess.h"
#include "WidgetHelpers.h"
#include "WorkFolder.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// A simulated unit that registers its port after the port window opened appears in the
// list by itself, as an adapter plugged in late does.
class TestRescan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portCreatedAfterTheWindowOpenedIsListed()
    {
        WorkFolder work;
        QVERIFY(work.isCurrent());
        QTemporaryDir portFolder;
        const QString folder = portFolder.filePath(QStringLiteral("ports"));
        ScriptedMessageBoxes boxes;
        Program program(folderPortServices(folder));
        program.start();
        CommPortNum* window = program.commPortNumIfLoaded();
        auto* list = child<QComboBox>(window, "CommPortList");
        QCOMPARE(entries(list), QStringList { "Select a Com Port" });

        SimProcess sim({ QStringLiteral("--port-folder"), folder }, 7);
        QVERIFY(!sim.waitReady().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            entries(list), (QStringList { "Select a Com Port", "COM7  available" }), 3 * CommPortNum::AutoRescanMs);
        // Listed, not chosen.
        QCOMPARE(list->currentText(), QStringLiteral("Select a Com Port"));
        QVERIFY(!program.openFileIfLoaded());

        // Gone again: the list follows.
        sim.process().terminate();
        QVERIFY(sim.process().waitForFinished(3000));
        QTRY_COMPARE_WITH_TIMEOUT(entries(list), QStringList { "Select a Com Port" }, 3 * CommPortNum::AutoRescanMs);
    }
};

QTEST_MAIN(TestRescan)
#include "tst_rescan.moc"
