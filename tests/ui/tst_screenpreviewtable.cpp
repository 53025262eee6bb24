#include "ui/preview/ScreenPicture.h"
#include "ui/preview/ScreenPreview.h"
#include "WidgetHelpers.h"
#include "editor/SerialStringRules.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

DeviceConfig typedConfig(const QString& one)
{
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), one);
    c.string(1).Delay = 5;
    return c;
}

QString firstRow(ScreenPreview& w)
{
    return w.picture()->page().textRows().value(0).trimmed();
}

} // namespace

// The screen preview with a table of fields: the strings drawn with a row filled in.
class TestScreenPreviewTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsOfATable()
    {
        QTemporaryDir dir;
        const QString table = dir.filePath(QStringLiteral("cams.csv"));
        QFile f(table);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\n");
        f.close();

        ScreenPreview w;
        w.show();
        w.showConfiguration(typedConfig(QStringLiteral("{camera}")), 1);
        QCOMPARE(firstRow(w), QStringLiteral("{camera}"));
        auto* row = child<QSpinBox>(&w, "TableRow");
        QVERIFY(!row->isEnabled());

        ScreenPreview::setTableChooser([table](QWidget*) { return table; });
        QTest::mouseClick(child<QPushButton>(&w, "TableButton"), Qt::LeftButton);
        ScreenPreview::setTableChooser(nullptr);
        QCOMPARE(firstRow(w), QStringLiteral("CAM 1"));
        QCOMPARE(child<QLabel>(&w, "TableLabel")->text(), QStringLiteral("row 1 (line 2) of cams.csv: CAM 1"));
        QVERIFY(row->isEnabled());
        QCOMPARE(row->maximum(), 2);

        // The next row, by the keyboard; an edit handed in afterwards keeps the row.
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Up);
        QCOMPARE(firstRow(w), QStringLiteral("CAM 2"));
        w.showConfiguration(typedConfig(QStringLiteral("{camera}!")), 1);
        QCOMPARE(firstRow(w), QStringLiteral("CAM 2!"));

        // A field the table has no column for: drawn as typed, and why.
        w.showConfiguration(typedConfig(QStringLiteral("{cam}")), 1);
        QCOMPARE(firstRow(w), QStringLiteral("{cam}"));
        QVERIFY2(child<QLabel>(&w, "TableLabel")->text().contains(QLatin1String("the field {cam} names no column")),
            qPrintable(child<QLabel>(&w, "TableLabel")->text()));

        // Without the table again.
        w.showConfiguration(typedConfig(QStringLiteral("{camera}")), 1);
        QTest::mouseClick(child<QPushButton>(&w, "NoTableButton"), Qt::LeftButton);
        QCOMPARE(firstRow(w), QStringLiteral("{camera}"));
        QVERIFY(!row->isEnabled());

        // A file that is no table is told and changes nothing.
        QVERIFY(!w.setTable(dir.path()));
        QVERIFY2(child<QLabel>(&w, "TableLabel")->text().contains(QLatin1String("folder")),
            qPrintable(child<QLabel>(&w, "TableLabel")->text()));
        QCOMPARE(firstRow(w), QStringLiteral("{camera}"));
    }
};

QTEST_MAIN(TestScreenPreviewTable)
#include "tst_screenpreviewtable.moc"
