/*
 * Tests UploadPlan, which turns a DeviceConfig into a list of steps, each a byte to send and the
 * answer expected for it. The stream starts with a start byte and the power-on flag. Each stored
 * string follows as its byte count, its bytes and its delay, low byte first. Three more flags and
 * the channel index end it. The tests compare the stream byte for byte, check the progress count
 * and the percentage text, and feed every step in turn to a DeviceModel.
 */
#include "config/Functions.h"
#include "device/DeviceModel.h"
#include "device/UploadPlan.h"

#include <QTest>

// Needed so that DeviceConfig can be used as a column type in QTest data.
Q_DECLARE_METATYPE(DeviceConfig)

namespace {
QByteArray streamOf(const DeviceConfig& c)
{
    return UploadPlan::bytes(UploadPlan::plan(c));
}
QByteArray answersOf(const DeviceConfig& c)
{
    QByteArray out;
    for (const UploadStep& s : UploadPlan::plan(c))
        out.append(char(s.answer));
    return out;
}
// Builds a byte array from ints; values above 127 are kept as their low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}
} // namespace

class TestUploadPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stream_data();
    void stream();
    void answers();
    void percent_data();
    void percent();
    void modelReceivesPlan();
    void loHiBytes();
};

void TestUploadPlan::stream_data()
{
    QTest::addColumn<DeviceConfig>("config");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("max");

    DeviceConfig empty;
    ResetStoredStrings(empty);
    // CcAltIndex 1 is sent as the channel byte 01; the row names show the channel as CC followed
    // by the index plus two.
    empty.CcAltIndex = 1;
    // start, power-on flag | ten strings: count, delay low, delay high | three flags, channel
    QTest::newRow("all empty, CC3")
        << empty
        << QByteArray::fromHex("ee 00 | 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 | "
                               "000000 01")
        << 35;

    DeviceConfig abc = empty;
    for (const char* t : { "A", "B" })
        abc.string(1).AppendToken(t, t);
    abc.string(1).AppendToken(" '<CR>' ", "\r");
    abc.string(1).AppendToken("C", "C");
    // String 1's count byte is 04, followed by its four bytes and a zero delay: four bytes more
    // than the empty row, so the maximum goes from 35 to 39.
    QTest::newRow("string 1 is A B CR C")
        << abc
        << QByteArray::fromHex("ee 00 | 04 41 42 0d 43 0000 | 000000 000000 000000 000000 000000 000000 000000 "
                               "000000 000000 | 000000 01")
        << 39;

    DeviceConfig delays = empty;
    // 300 is 0x012C and is sent low byte first, as 2c 01; 65535 goes out as ff ff.
    delays.string(2).Delay = 300;
    delays.string(10).Delay = 65535;
    QTest::newRow("delays 300 and 65535")
        << delays
        << QByteArray::fromHex("ee 00 | 000000 002c01 000000 000000 000000 000000 000000 000000 000000 00ffff | "
                               "000000 01")
        << 35;

    DeviceConfig flags = empty;
    flags.ShowOnPower = 1;
    flags.ShowOnUpload = 2;
    flags.CcOnPower = 0;
    flags.CcOnUpload = 1;
    flags.CcAltIndex = 2;
    QTest::newRow("flags 1 2 0 1, CC4")
        << flags
        << QByteArray::fromHex("ee 01 | 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 | "
                               "020001 02")
        << 35;

    DeviceConfig full = empty;
    full.CcAltIndex = 0;
    // 85 tokens of three bytes each make 255 bytes, so the count byte is 255 (0xff).
    QByteArray fullStream = bytes({ 238, 0, 255 });
    for (int i = 0; i < 85; ++i) {
        full.string(1).AppendToken(" 'Brightness: 7' ", bytes({ 255, 39, i }));
        fullStream += bytes({ 255, 39, i });
    }
    // Then come slot 1's zero delay, nine empty slots of three zero bytes each, and three zero
    // flags with channel 0. That makes 3 + 255 + 2 + 27 + 4 = 291 bytes, one more than the
    // progress maximum of 290.
    fullStream += bytes({ 0, 0 }) + QByteArray(27, '\0') + bytes({ 0, 0, 0, 0 });
    QTest::newRow("a 255-byte string, CC2") << full << fullStream << 290;
}

void TestUploadPlan::stream()
{
    QFETCH(DeviceConfig, config);
    QFETCH(QByteArray, expected);
    QFETCH(int, max);
    QCOMPARE(streamOf(config).toHex(' '), expected.toHex(' '));
    QCOMPARE(UploadPlan::progressMax(config), max);
    // The plan always has one step more than progressMax: 36 steps for the empty rows' 35.
    QCOMPARE(int(UploadPlan::plan(config).size()), 36 + max - 35);
}

void TestUploadPlan::answers()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    for (const char* t : { "A", "B", "\r", "C" })
        c.string(1).AppendToken(t, t);
    // 238 -> 10, the power-on flag -> 9, then string 1: 9, 6 x 4, 9, 9
    QCOMPARE(answersOf(c).left(9), bytes({ 10, 9, 9, 6, 6, 6, 6, 9, 9 }));
    // The value 6 does not appear after the first nine answers, because string 1's four token
    // bytes are the only ones answered with it.
    QVERIFY(!answersOf(c).mid(9).contains(char(6)));
}

void TestUploadPlan::percent_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << 35 << "0 %";
    QTest::newRow("18 of 35") << 18 << 35 << "51.43 %";
    QTest::newRow("1 of 8") << 1 << 8 << "12.5 %";
    QTest::newRow("1 of 3") << 1 << 3 << "33.33 %";
    QTest::newRow("all") << 35 << 35 << "100 %";
}

void TestUploadPlan::percent()
{
    QFETCH(int, count);
    QFETCH(int, max);
    QFETCH(QString, text);
    QCOMPARE(UploadPlan::percentText(count, max), text);
}

void TestUploadPlan::modelReceivesPlan()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    c.string(3).AppendToken(" '&h0A' ", "\n");
    c.string(3).Delay = 513;
    c.ShowOnPower = 1;
    c.CcAltIndex = 2;
    DeviceModel model;
    for (const UploadStep& s : UploadPlan::plan(c))
        QCOMPARE(model.receive(s.byte), QByteArray(1, char(s.answer)));
    QVERIFY(model.lastUpload);
    // strings and delays are indexed from 0, so index 2 is string 3; 513 is 0x0201.
    QCOMPARE(model.lastUpload->strings[2], QByteArray("\n"));
    QCOMPARE(model.lastUpload->delays[2], quint16(513));
    QCOMPARE(model.lastUpload->showOnPower, quint8(1));
    QCOMPARE(model.lastUpload->channel, quint8(2));
    // Channel index 2 shows as the digit 4, matching the CC4 name below.
    QCOMPARE(model.channelDigit, '4');
    QVERIFY(DeviceModel::describe(*model.lastUpload).contains(QStringLiteral("string 3: 0A\ndelay 3: 513\n")));
    // The channel as the window names it, with the index sent.
    QVERIFY(DeviceModel::describe(*model.lastUpload).endsWith(QStringLiteral("\nchannel: CC4 (2)\n")));
}

void TestUploadPlan::loHiBytes()
{
    // 300 is 0x012C, so its low byte 0x2C is 44 and its high byte is 1; for 0x12345678 only the
    // lowest two bytes count.
    QCOMPARE(Functions::LoByte(300), quint8(44));
    QCOMPARE(Functions::HiByte(300), quint8(1));
    QCOMPARE(Functions::LoByte(0x12345678), quint8(0x78));
    QCOMPARE(Functions::HiByte(0x12345678), quint8(0x56));
}

QTEST_APPLESS_MAIN(TestUploadPlan)
#include "tst_uploadplan.moc"
