#include "ui/main/Main_form.h"
#include "ScriptedMessageBoxes.h"
#include "TestProgram.h"
#include "WidgetHelpers.h"
#include "ui/common/WindowLook.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QImageReader>
#include <QLabel>
#include <QTest>
#include <QToolBar>
#include <memory>

namespace {
// Q_INIT_RESOURCE must be called outside any namespace.
QImage render(const QString& path, qreal scale)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    reader.setScaledSize(size * scale);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}
bool near(QColor a, QColor b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}
QString text(QColor c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

// The pictures and icons: each renders, at any scale, with the colours it is drawn in.
// Runs at twice the normal scale, as on a laptop screen set to 200 %.
class TestPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }

    // Every picture the program holds is drawn as an SVG, so none is enlarged from a
    // small bitmap.
    void everyPictureIsScalable()
    {
        QStringList pictures;
        QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(QLatin1String(":/icons/")) && !path.startsWith(QLatin1String(":/pictures/")))
                continue; // Qt's own resources
            pictures << path;
            QVERIFY2(path.endsWith(QLatin1String(".svg")), qPrintable(path));
            for (qreal scale : { 1.0, 2.0, 3.0 }) {
                QImageReader reader(path);
                QVERIFY2(reader.canRead(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
                const QImage image = render(path, scale);
                QVERIFY2(!image.isNull(), qPrintable(path));
                QCOMPARE(image.size(), QImageReader(path).size() * scale);
            }
        }
        QCOMPARE(pictures.size(), 8);
    }

    // A pixel or two of each, in places of one flat colour, at one, two and three times
    // the size (coordinates in the picture's own pixels).
    void knownPixels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        const QColor navy(26, 47, 107), yellow(240, 180, 0), clear(0, 0, 0, 0);
        QTest::newRow("new: the page") << ":/icons/new.svg" << QPoint(6, 8) << QColor(Qt::white) << 0;
        QTest::newRow("new: outside") << ":/icons/new.svg" << QPoint(0, 0) << clear << 0;
        QTest::newRow("open: the front flap") << ":/icons/open.svg" << QPoint(8, 10) << QColor(248, 208, 96) << 0;
        QTest::newRow("open: the back") << ":/icons/open.svg" << QPoint(3, 5) << QColor(224, 160, 32) << 0;
        QTest::newRow("save: the label") << ":/icons/save.svg" << QPoint(8, 4) << QColor(Qt::white) << 0;
        QTest::newRow("save: the disk") << ":/icons/save.svg" << QPoint(2, 9) << QColor(48, 80, 160) << 0;
        QTest::newRow("save: the shutter") << ":/icons/save.svg" << QPoint(8, 13) << QColor(160, 160, 160) << 0;
        QTest::newRow("app: the frame") << ":/icons/tq480vnx.svg" << QPoint(32, 10) << navy << 0;
        QTest::newRow("app: the screen") << ":/icons/tq480vnx.svg" << QPoint(12, 40) << QColor(232, 236, 244) << 0;
        QTest::newRow("app: the stand") << ":/icons/tq480vnx.svg" << QPoint(30, 49) << yellow << 0;
        QTest::newRow("app: outside") << ":/icons/tq480vnx.svg" << QPoint(32, 3) << clear << 0;
        QTest::newRow("logo: the plate") << ":/pictures/logo.svg" << QPoint(3, 5) << navy << 0;
        QTest::newRow("logo: the bar") << ":/pictures/logo.svg" << QPoint(51, 20) << yellow << 0;
        QTest::newRow("logo: beside it") << ":/pictures/logo.svg" << QPoint(100, 20) << clear << 0;
        QTest::newRow("background: top") << ":/pictures/background.svg" << QPoint(300, 2) << QColor(232, 236, 244) << 3;
        QTest::newRow("background: bottom") << ":/pictures/background.svg" << QPoint(300, 557) << QColor(200, 208, 224)
                                            << 3;
        QTest::newRow("Show Config: middle") << ":/pictures/button_config.svg" << QPoint(40, 12)
                                             << QColor(204, 208, 216) << 3;
        QTest::newRow("Upload: middle") << ":/pictures/button_upload.svg" << QPoint(40, 12) << QColor(186, 196, 222)
                                        << 3;
        QTest::newRow("Upload: top edge") << ":/pictures/button_upload.svg" << QPoint(40, 1) << QColor(Qt::white) << 0;
    }
    void knownPixels()
    {
        QFETCH(QString, path);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        for (int scale : { 1, 2, 3 }) {
            const QImage image = render(path, scale);
            const QColor got = image.pixelColor(at * scale + QPoint(scale / 2, scale / 2));
            QVERIFY2(near(got, colour, tolerance),
                qPrintable(QStringLiteral("x%1: %2, not %3").arg(scale).arg(text(got), text(colour))));
        }
    }

    // The icon file the desktop's icon theme installs: 8-bit colour, which every reader
    // decodes alike, and the same picture.
    void installedIcon()
    {
        QImageReader reader(QStringLiteral(TQ_DATA_DIR "/../../resources/icons/tq480vnx.png"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(image.depth(), 32);
        QVERIFY(image.format() != QImage::Format_RGBA64 && image.format() != QImage::Format_RGBX64);
        QCOMPARE(image.pixelColor(32, 10), QColor(26, 47, 107));
        QCOMPARE(image.pixelColor(30, 49), QColor(240, 180, 0));
    }

    // On a screen scaled by 200 % the windows show their pictures with twice the pixels:
    // the logo's yellow bar ends sharply, where an enlarged small bitmap would blur.
    void sharpOnAScaledScreen()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        ScriptedMessageBoxes boxes;
        TestProgram app;
        Main_form* main = app.program->mainForm();
        auto* logo = child<QLabel>(main, "OVLLogo");
        const QPixmap logoPicture = logo->pixmap();
        QCOMPARE(logoPicture.devicePixelRatio(), 2.0);
        QCOMPARE(logoPicture.size(), logo->size() * 2);
        const QPixmap background = child<QLabel>(main, "Background")->pixmap();
        QCOMPARE(background.devicePixelRatio(), 2.0);

        const QImage shot = logo->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shot.size(), logo->size() * 2);
        // The bar covers x 50 to 53 of the 108-pixel-wide logo: in device pixels 100 to 107.
        QCOMPARE(shot.pixelColor(100, 40), QColor(240, 180, 0));
        QCOMPARE(shot.pixelColor(99, 40), QColor(26, 47, 107));
        QCOMPARE(shot.pixelColor(107, 40), QColor(240, 180, 0));
        QCOMPARE(shot.pixelColor(108, 40), QColor(26, 47, 107));

        // The toolbar draws its icons for the screen's density too.
        const QList<QAction*> actions = child<QToolBar>(main, "FileToolbar")->actions();
        QCOMPARE(actions.size(), 3);
        const QImage save = actions[2]->icon().pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(save.size(), QSize(32, 32));
        QCOMPARE(save.pixelColor(17, 27), QColor(160, 160, 160)); // the shutter
        QCOMPARE(save.pixelColor(17, 9), QColor(Qt::white)); // the label
    }
};

int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    TestPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pictures.moc"
