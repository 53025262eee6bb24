/*
 * Checks ScreenPainter against ScreenModel output: frame and cell geometry, how attribute commands
 * colour a cell, the default test picture with its row window outline, cropping of a user picture,
 * and the layout of a sheet of ten previews. Each attribute case runs bytes through a ScreenModel
 * built from the marked profile, renders its page and state over a flat blue picture, then counts
 * pixels of one profile colour inside one cell. Since the marked colours never arise from blue or
 * white edges, a count of zero or of at least ten tells absence from presence.
 */
#include "preview/ScreenPainter.h"

#include <QPainter>
#include <QTest>

using namespace Screen;

namespace {

// Colours no anti-aliased edge could make by chance, over a blue picture.
Profile marked()
{
    // Starts from the defaults so that only the three colours the tests look for differ.
    Profile p = Profile::defaults();
    p.black = QStringLiteral("#ff0000");
    p.shadow = QStringLiteral("#00ff00");
    p.box = QStringLiteral("#ffff00");
    return p;
}

QImage bluePicture()
{
    // Flat blue, so any red, green or yellow pixel counted later comes from the painter.
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    return blue;
}

// Counts pixels of the colour in the area; alpha bits are masked off on both sides so a
// Format_RGB32 pixel and a qRgb value compare equal.
int count(const QImage& image, const QRectF& area, QRgb colour)
{
    int n = 0;
    // toAlignedRect takes every pixel the float rectangle touches, and the intersection keeps an
    // area partly off the image from being read out of range.
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

} // namespace

class TestScreenPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometry();
    void attributes_data();
    void attributes();
    void testPictureAndGuides();
    void userPictureIsCutNotStretched();
    void sheetOfTen();
};

void TestScreenPainter::geometry()
{
    // 640 by 600 is taller than 4:3, so the frame keeps the full width, takes 480 high and centres
    // it: (600 - 480) / 2 = 60. The 1000 by 300 space is wider, so the height stays and the 400
    // wide frame sits at 10 + (1000 - 400) / 2 = 310.
    const QRectF frame = ScreenPainter::frameIn(QRectF(0, 0, 640, 600));
    QCOMPARE(frame, QRectF(0, 60, 640, 480));
    QCOMPARE(ScreenPainter::frameIn(QRectF(10, 0, 1000, 300)), QRectF(310, 0, 400, 300));
    const ScreenPainter painter;
    // 80 % of the picture holds the 32 columns and the 13 rows.
    QCOMPARE(painter.cellRect(frame, 1, 0), QRectF(64, 108, 16, 384.0 / 13));
    // Row 1 starts 10 % into the frame, 60 + 48 = 108; column 31 ends at 64 + 512 = 576 and row 13
    // at 108 + 384 = 492, so rows count from 1 and columns from 0.
    QCOMPARE(painter.cellRect(frame, 13, 31).right(), 576.0);
    QCOMPARE(painter.cellRect(frame, 13, 31).bottom(), 492.0);
    // Horz Pos moves the whole area, a quarter of a column a step.
    QCOMPARE(painter.cellRect(frame, 1, 0, 8).left(), 64.0 + 32);
}

// Each row gives the bytes fed to the model, whether flashing text is in its on phase, the column
// looked at, a colour and whether some of that colour must show in the cell.
void TestScreenPainter::attributes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("flashOn");
    QTest::addColumn<int>("column"); // the cell looked at, on row 1
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<bool>("present");

    const QRgb white = qRgb(255, 255, 255);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    const QRgb yellow = qRgb(255, 255, 0);
    QTest::newRow("white character") << QByteArray("A") << true << 0 << white << true;
    QTest::newRow("empty cell") << QByteArray("A") << true << 1 << white << false;
    QTest::newRow("black character") << QByteArray("\xff\x23"
                                                   "A")
                                     << true << 0 << red << true;
    QTest::newRow("black character is not white") << QByteArray("\xff\x23"
                                                                "A")
                                                  << true << 0 << white << false;
    QTest::newRow("drop shadow") << QByteArray("\xff\x19"
                                               "A")
                                 << true << 0 << green << true;
    QTest::newRow("no shadow without the command") << QByteArray("A") << true << 0 << green << false;
    QTest::newRow("black box") << QByteArray("\xff\x1a"
                                             "A")
                               << true << 0 << yellow << true;
    QTest::newRow("black box of a space") << QByteArray("\xff\x1a"
                                                        " ")
                                          << true << 0 << yellow << true;
    QTest::newRow("flash on") << QByteArray("\xff\x1f"
                                            "A")
                              << true << 0 << white << true;
    QTest::newRow("flash off") << QByteArray("\xff\x1f"
                                             "A")
                               << false << 0 << white << false;
    // With the flash off the character goes, but the box behind it is still painted.
    QTest::newRow("box stays while the flash is off") << QByteArray("\xff\x1a\xff\x1f"
                                                                    "A")
                                                      << false << 0 << yellow << true;
    // A double width character spills into column 1, which the empty cell row shows stays free of
    // white for a plain one.
    QTest::newRow("double width reaches the next cell") << QByteArray("\xff\x18"
                                                                      "W")
                                                        << true << 1 << white << true;
    // A byte without a known glyph still puts something white in its cell.
    QTest::newRow("no known glyph") << QByteArray("\x07") << true << 0 << white << true;
    // The same bytes are checked at column 2 and at column 0: the character lands in the one and
    // leaves the other empty.
    QTest::newRow("moved right") << QByteArray("\xff\x1b\x08"
                                               "A")
                                 << true << 2 << white << true;
    QTest::newRow("moved away") << QByteArray("\xff\x1b\x08"
                                              "A")
                                << true << 0 << white << false;
}

void TestScreenPainter::attributes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, flashOn);
    QFETCH(int, column);
    QFETCH(QRgb, colour);
    QFETCH(bool, present);

    ScreenModel model(marked());
    const StringPreview p = model.run(bytes, 0);
    const ScreenPainter painter(marked());
    // 960 by 720 is exactly 4:3, so the frame fills the image and the whole image rectangle can
    // stand as the frame for cellRect.
    const QImage image = painter.render(QSize(960, 720), p.page, p.state, flashOn, bluePicture());
    // The cell, without Horz Pos: its place on the screen before any move.
    const QRectF cell = painter.cellRect(QRectF(0, 0, 960, 720), 1, column);
    const int n = count(image, cell, colour);
    // At least ten pixels counts as shown; absent means none at all, which the marked colours make
    // a strict test.
    if (present)
        QVERIFY2(n >= 10, qPrintable(QString::number(n)));
    else
        QCOMPARE(n, 0);
}

void TestScreenPainter::testPictureAndGuides()
{
    const ScreenPainter painter;
    ScreenModel model;
    const StringPreview p = model.run("\xff\x15\x05\xff\x14\x02", 0);
    // No picture is passed, so the painter draws its own test picture behind the page.
    const QImage image = painter.render(QSize(640, 480), p.page, p.state);
    // No picture of the user's: the test picture, neither black nor one flat colour.
    QVERIFY(image.pixel(5, 5) != image.pixel(630, 470));
    QVERIFY(qGray(image.pixel(5, 5)) > 20);
    // The window of rows 5 and 6 is outlined: its top edge differs from the picture above.
    const QRectF top = painter.cellRect(QRectF(0, 0, 640, 480), 5, 10);
    // Compares the pixel on the cell's top edge with one 4 pixels higher, which lies outside the
    // window.
    QVERIFY(
        image.pixel(int(top.center().x()), int(top.top())) != image.pixel(int(top.center().x()), int(top.top()) - 4));
}

void TestScreenPainter::userPictureIsCutNotStretched()
{
    // A wide picture: red on its left and right thirds, green in the middle.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // Green fills columns 100 to 199, red the rest.
    QPainter(&wide).fillRect(100, 0, 100, 100, Qt::green);
    const ScreenPainter painter;
    const QImage image = painter.render(QSize(400, 300), Page(), State(), true, wide);
    // Scaled to 300 high the picture is 900 wide; the middle 400 columns, 250 to 649, map back to
    // 83 to 216 of the original, so green fills the centre and the slices 83 to 99 and 200 to 216
    // give red at x 2 and x 397.
    QCOMPARE(QColor(image.pixel(200, 150)), QColor(Qt::green));
    // Cut to 4:3 around its middle: 400 of its 900 scaled columns show, red at both edges.
    QCOMPARE(QColor(image.pixel(2, 150)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(397, 150)), QColor(Qt::red));
}

void TestScreenPainter::sheetOfTen()
{
    // Default previews fill the other nine slots; only slot 3 holds text.
    std::vector<StringPreview> ten(10);
    ScreenModel model;
    ten[3] = model.run("ON AIR", 5, 4);
    const QImage sheet = ScreenPainter().sheet(ten, QStringList(10, QStringLiteral("Stored String")));
    // Two columns of 480 wide tiles with 12 between and around them: 960 + 36 = 996. Ten tiles
    // make five rows, each 360 + 26 + 12 = 398 high, plus 12 at the top, 2002 in all.
    QCOMPARE(sheet.width(), 2 * 480 + 3 * 12);
    QCOMPARE(sheet.height(), 5 * (360 + 26 + 12) + 12);
}

QTEST_MAIN(TestScreenPainter)
#include "tst_screenpainter.moc"
