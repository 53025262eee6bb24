/*
 * Checks which name the Save window's list shows at once, depending on how the configuration came:
 * opened from the config folder, saved under a new name, created new, or loaded from another
 * folder. Each test first writes three configurations into the config folder. It then brings a
 * configuration in one of those ways, changes it, and presses Ctrl+S. If a name is chosen, Enter
 * on the list must ask the overwrite question and write the configuration to that file.
 */
#include "ui/files/OpenFile.h"
#include "ui/files/SaveFile.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "config/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The Save window opens with the open file's name chosen in its list, so that saving the
// file again is Ctrl+S and a pick; its questions are the ones it always asks.
class TestSaveChoice : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;

    // The file path of a configuration in the config folder: "demo" gives ConfigFolder() + "demo"
    // + Extension.
    static QString pathOf(const QString& name) { return ConfigFile::ConfigFolder() + name + ConfigFile::Extension; }
    // A failed QVERIFY here only returns from this helper. The failure is still recorded, and the
    // calling test goes on.
    static void writeConfig(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        DeviceConfig config;
        ResetStoredStrings(config);
        // Each byte becomes its own token in stored string 1, so "demo" makes four one-byte tokens
        // and each file has different content.
        for (char c : text)
            config.string(1).AppendToken(QByteArray(1, c), QByteArray(1, c));
        QVERIFY(f.write(ConfigFile::write(config)) > 0);
    }
    // Null once the window is gone, which is how the "save" row waits for the save to end.
    SaveFile* saveWindow() const { return fx->program().saveFileIfLoaded(); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(100);
        form = fx->activeMainWindow();
        QVERIFY(form);
        // The folder may not exist on a fresh run, and writeConfig would then fail to open its
        // files.
        QDir().mkpath(ConfigFile::ConfigFolder());
        for (const char* name : { "alpha", "demo", "zulu" })
            writeConfig(pathOf(QString::fromLatin1(name)), name);
    }
    void cleanup() { fx.reset(); }

    void preselected_data()
    {
        QTest::addColumn<QString>("opened"); // how the configuration came
        QTest::addColumn<QString>("chosen"); // what the list shows at once
        QTest::newRow("a file of the list, opened") << "open demo"
                                                    << "demo";
        QTest::newRow("saved under a new name") << "save newer"
                                                << "newer";
        QTest::newRow("a new configuration") << "new"
                                             << "** Select Config File **";
        QTest::newRow("a file from another folder") << "elsewhere demo"
                                                    << "** Select Config File **";
    }
    void preselected()
    {
        QFETCH(QString, opened);
        QFETCH(QString, chosen);
        // "open demo" splits into "open" and "demo". "new" gives an empty name and matches no
        // branch, so the form keeps its starting configuration.
        const QString how = opened.section(u' ', 0, 0);
        const QString name = opened.section(u' ', 1);
        // Declared outside the branch so the folder, and the file loaded from it, lasts for the
        // whole test.
        QTemporaryDir elsewhere;
        if (how == QLatin1String("open")) {
            form->Load_Click();
            OpenFile* open = fx->program().openFileIfLoaded();
            QVERIFY(open);
            QVERIFY(pickEntry(child<QComboBox>(open, "PatternSelector"), name));
        } else if (how == QLatin1String("save")) {
            QTest::keySequence(form, QKeySequence(Qt::CTRL | Qt::Key_S));
            QVERIFY(saveWindow() && saveWindow()->isVisible());
            QTest::keyClicks(child<QLineEdit>(saveWindow(), "ModelToSave"), name);
            QTest::keyClick(child<QLineEdit>(saveWindow(), "ModelToSave"), Qt::Key_Return);
            QTRY_VERIFY(!saveWindow());
        } else if (how == QLatin1String("elsewhere")) {
            const QString path = elsewhere.filePath(name + ConfigFile::Extension);
            // The name matches a file in the list but the folder does not, so the list must fall
            // back to its placeholder.
            writeConfig(path, "other");
            QVERIFY(form->load_file(path));
        }
        // Changes the configuration so the final isModified check shows that the save cleared the
        // change.
        QTest::keyClicks(form->findChild<QPlainTextEdit*>(QStringLiteral("SerOutText")), QStringLiteral("!"));
        // Focus may still be on a window that just closed, and Ctrl+S only reaches the form when
        // it is active.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keySequence(form, QKeySequence(Qt::CTRL | Qt::Key_S));
        SaveFile* save = saveWindow();
        QVERIFY(save && save->isVisible());
        auto* list = child<QComboBox>(save, "PatternSelector");
        QCOMPARE(list->currentText(), chosen);
        // The rest of the window is as it was: the new name's box empty, and typing goes there.
        QVERIFY(child<QLineEdit>(save, "ModelToSave")->text().isEmpty());
        QCOMPARE(save->focusWidget(), child<QLineEdit>(save, "ModelToSave"));
        // Index 0 is the placeholder, so rows that choose no name end here.
        if (list->currentIndex() == 0)
            return;

        // Enter on the list picks the name shown: the overwrite question, as for a pick by hand.
        const QByteArray before = ConfigFile::write(form->config());
        fx->boxes.answers << MessageBox::Answer::Yes;
        // The name box holds focus, so Return must be sent to the list for the pick to happen.
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(fx->boxes.texts(),
            QStringList { QStringLiteral("Do you wish to overwrite the existing file '") + chosen + u'\'' });
        QCOMPARE(fx->boxes.boxes.first().title, QStringLiteral("Save File"));
        QTRY_VERIFY(!saveWindow() || !saveWindow()->isVisible());
        QFile saved(pathOf(chosen));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
        QVERIFY(!form->isModified());
    }
};

QTEST_MAIN(TestSaveChoice)
#include "tst_savechoice.moc"
