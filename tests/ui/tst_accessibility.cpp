#include "ui/ports/CommPortNum.h"
#include "ui/files/OpenFile.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace {
// What a screen reader announces a control by: the label it is labelled by where it has
// one (on Linux a list's own name is its current entry, and readers say the label first),
// else its name.
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a)
        return QString();
    const auto labels = a->relations(QAccessible::Label);
    if (!labels.isEmpty() && labels.first().first)
        return labels.first().first->text(QAccessible::Name);
    return a->text(QAccessible::Name);
}
// A list's popup and the like: parts of a control that the control's name covers.
bool insideAControl(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QComboBox*>(p))
            return true;
    return false;
}
QString accessibleDescription(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Description) : QString();
}
QString describe(QWidget* w)
{
    return QStringLiteral("%1 %2 in %3")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->window()->objectName());
}
} // namespace

// What a screen reader says for each control of each window.
class TestAccessibility : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    TestProgram* app = nullptr;
    Main_form* main = nullptr;

    // Every window of the program, open at once.
    QList<QWidget*> windows() const
    {
        QList<QWidget*> out;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !qobject_cast<QMenu*>(t))
                out << t;
        return out;
    }
    QWidget* window(const char* name) const
    {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String(name))
                return t;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<WindowFixture>(100);
        QVERIFY(fx->folder.isCurrent());
        app = &fx->app;
        Program* program = &fx->program();
        for (int n = 4; n <= 16; ++n)
            app->probe->absentPorts.insert(n);
        program->start();
        QWidget* ports = program->commPortNumIfLoaded();
        QVERIFY(ports);
        // The port window is hidden once a port is chosen: its controls are checked first.
        m_portWindowNames = {};
        for (QWidget* w : ports->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus && !insideAControl(w))
                m_portWindowNames.insert(w->objectName(), accessibleName(w));
        QVERIFY(pickEntry(child<QComboBox>(ports, "CommPortList"), QStringLiteral("COM2  available")));
        QVERIFY(pickEntry(child<QComboBox>(program->openFileIfLoaded(), "PatternSelector"),
            QStringLiteral("** Create new config file **")));
        main = program->mainFormIfLoaded();
        QVERIFY(main);
        main->Load_Click(); // the file window again
        main->Save_click();
        main->ShowConfig_Click();
        main->Content_Click();
        QCOMPARE(windows().size(), 5);
    }
    void cleanupTestCase()
    {
        fx.reset();
    }

    // Every control that takes the focus or acts, in every window, has a name.
    void everyControlHasAName()
    {
        QStringList unnamed;
        int checked = 0;
        for (QWidget* top : windows()) {
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (w->objectName().startsWith(QLatin1String("qt_")) || insideAControl(w))
                    continue; // Qt's own parts, such as the toolbar's overflow button
                if (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(w))
                    continue;
                ++checked;
                if (accessibleName(w).trimmed().isEmpty())
                    unnamed << describe(w);
            }
        }
        for (auto it = m_portWindowNames.cbegin(); it != m_portWindowNames.cend(); ++it) {
            ++checked;
            if (it.value().trimmed().isEmpty())
                unnamed << it.key() + QStringLiteral(" in CommPortNum");
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(checked >= 30);
    }

    // Controls without a caption are named by the label beside them.
    void namesFromLabels_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const auto row = [](const char* w, const char* c, const char* n) {
            QTest::newRow(c) << QString::fromLatin1(w) << QString::fromLatin1(c) << QString::fromLatin1(n);
        };
        row("Main_form", "StoredStringCombo", "Stored OSD Strings");
        row("Main_form", "WaitTime", "Delay to Next String");
        row("Main_form", "SerOutText", "Serial String");
        row("Main_form", "Commands", "Command to Insert");
        row("Main_form", "Parameter", "Parameter");
        row("Main_form", "HexText", "Hex Byte to Insert");
        row("Main_form", "OptionCcAlt_0", "CC2");
        row("Main_form", "OptionCcAlt_1", "CC3");
        row("Main_form", "OptionCcAlt_2", "CC4");
        row("Main_form", "ShowOnPower", "Show strings on power-on");
        row("Main_form", "ShowOnUpload", "Show strings on upload");
        row("Main_form", "CcOnPower", "CC streaming on power-on");
        row("Main_form", "CcOnUpload", "CC streaming on upload");
        row("OpenFile", "PatternSelector", "Select Configuration  File");
        row("SaveFile", "PatternSelector", "Save As -  Existing Model");
        row("SaveFile", "ModelToSave", "Save As - New Model");
        row("Configuration", "ConfigText", "Current Configuration");
    }
    void namesFromLabels()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QWidget* top = this->window(window.toLatin1().constData());
        QVERIFY(top);
        QWidget* w = top->findChild<QWidget*>(control);
        QVERIFY(w);
        QCOMPARE(accessibleName(w), name);
    }

    void portListIsNamedByItsQuestion()
    {
        QCOMPARE(m_portWindowNames.value(QStringLiteral("CommPortList")),
            QStringLiteral("Which com port will the TQ-480-VNX be connected to for programming?"));
    }

    void toolbarButtonsAreNamedByTheirTooltips()
    {
        QStringList names;
        for (QToolButton* b : child<QToolBar>(main, "FileToolbar")->findChildren<QToolButton*>())
            if (!b->objectName().startsWith(QLatin1String("qt_")))
                names << accessibleName(b);
        QCOMPARE(names, (QStringList { "New File", "Open File", "Save File" }));
    }

    // Names that come from a caption or a label follow it when it changes.
    void namesFollowTheirCaptions()
    {
        auto* upload = child<QPushButton>(main, "UploadButton");
        QCOMPARE(accessibleName(upload), QStringLiteral("Upload"));
        upload->setText(QStringLiteral("Uploading")); // as during an upload
        QCOMPARE(accessibleName(upload), QStringLiteral("Uploading"));
        upload->setText(QStringLiteral("Upload"));

        auto* commands = child<QComboBox>(main, "Commands");
        QVERIFY(pickEntry(commands, commands->itemText(1)));
        auto* label = child<QLabel>(main, "ParameterLabel");
        QVERIFY(label->text() != QLatin1String("Parameter"));
        QCOMPARE(accessibleName(child<QLineEdit>(main, "Parameter")), label->text());
    }

    // Where the name alone would mislead or say too little, a description follows it.
    void descriptions()
    {
        // The delay box's tooltip speaks of the string's length; its description does not.
        const QString delay = accessibleDescription(child<QLineEdit>(main, "WaitTime"));
        QVERIFY2(delay.contains(QLatin1String("seconds"), Qt::CaseInsensitive), qPrintable(delay));
        QVERIFY(accessibleDescription(child<QLineEdit>(main, "HexText")).contains(QLatin1String("00 to FF")));
        QVERIFY(accessibleDescription(child<QAbstractButton>(main, "OptionCcAlt_1")).contains(QLatin1String("caption")));
        QCOMPARE(accessibleDescription(child<QPushButton>(main, "UploadButton")),
            QStringLiteral("Upload all the Serial Strings and Baud Rate into the device"));
    }

private:
    QMap<QString, QString> m_portWindowNames;
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
