/*
 * Tests EditHistory directly against a DeviceConfig, with no window. The change() table turns
 * short words such as "type:abc" or "delay:120" into edits of the configuration, each followed by
 * the history call the window would make. The steps rows then check three things: the number of
 * undo steps, that undoing every step gives back the starting file bytes, and that redoing them
 * gives the ending bytes. A settable clock lets a test split typed runs by a pause, and a show
 * callback records which string an undo brings into view. The remaining tests cover what undo
 * leaves alone, the modified flag with its signal, and the StepLimit cap.
 */
#include "ui/main/ConfigChange.h"
#include "ui/main/EditHistory.h"
#include "config/ConfigFile.h"

#include <QTest>
#include <QUndoStack>

// The edit history on its own: which changes make a step, what undo and redo put back,
// and the limit that keeps it small.
class TestEditHistory : public QObject {
    Q_OBJECT

private:
    // Key passed with each record() of a delay digit. The rows expect records that share it, on
    // the same string and with nothing else in between, to merge into one step.
    static constexpr int DelayRun = 1;

    // A change as the window makes it, then recorded; false for one this table does not know.
    static bool change(DeviceConfig& config, EditHistory& history, const QString& step, int& shown)
    {
        // The word before the first colon; for "backspace", which has no colon, it is the whole
        // step.
        const QString what = step.section(u':', 0, 0);
        // Everything after the first colon, further colons included, so "paste:hello world" gives
        // "hello world"; empty when there is no colon.
        const QString arg = step.section(u':', 1);
        // Taken before the branch, so a "string" step changes only which string the following
        // steps use.
        StoredString& s = config.string(shown);
        if (what == QLatin1String("type")) {
            for (QChar c : arg) {
                // Each character becomes one token whose text and byte are the same single Latin-1
                // byte. Recording after every character makes "type:abc" three steps.
                s.AppendToken(QByteArray(1, char(c.toLatin1())), QByteArray(1, char(c.toLatin1())));
                history.record(shown);
            }
        } else if (what == QLatin1String("typed")) {
            // As the window reports keys typed into the string.
            for (QChar c : arg) {
                s.AppendToken(QByteArray(1, char(c.toLatin1())), QByteArray(1, char(c.toLatin1())));
                // recordTyped for every character; the rows expect a run of these to merge into
                // one step. The run is broken by a TypingPauseMs gap on the clock, a Backspace,
                // another string, a delay or a commit.
                history.recordTyped(shown);
            }
        } else if (what == QLatin1String("paste")) {
            for (QChar c : arg)
                s.AppendToken(QByteArray(1, char(c.toLatin1())), QByteArray(1, char(c.toLatin1())));
            // All tokens are appended first and recorded once, so a paste of any length is a
            // single step.
            history.record(shown);
        } else if (what == QLatin1String("backspace")) {
            s.RemoveLastToken();
            history.record(shown);
        } else if (what == QLatin1String("delay")) {
            // Each digit as it is typed into the box.
            for (int n = 1; n <= arg.size(); ++n) {
                // Sets the delay to each prefix in turn: "120" gives 1, then 12, then 120, each
                // recorded with DelayRun as the box would report the digits.
                s.Delay = arg.left(n).toInt();
                history.record(shown, DelayRun);
            }
        } else if (what == QLatin1String("commit")) {
            // The rows expect endMergeRun to stop the next delay or typed record from joining the
            // step before it.
            history.endMergeRun();
        } else if (what == QLatin1String("option")) {
            config.ShowOnUpload = quint8(arg.toInt());
            history.record(shown);
        } else if (what == QLatin1String("string")) {
            // Records nothing; it only picks the string that later steps edit.
            shown = arg.toInt();
        } else if (what == QLatin1String("new")) {
            // Resets the strings, makes the reset state the unchanged one and empties the stack,
            // so nothing before New can be undone.
            ResetStoredStrings(config);
            history.markUnchanged();
            history.restart();
        } else {
            // An unknown word returns false, so the caller's QVERIFY2 fails naming the step.
            return false;
        }
        return true;
    }

private Q_SLOTS:
    // Each row gives a list of change words and the step count expected afterwards; "pause" is
    // handled by steps(), not by change().
    void steps_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("steps");
        QTest::newRow("typing") << QStringList { "type:abc" } << 3;
        // "type:a" is one step, the eleven pasted characters one more, and the Backspace a third.
        QTest::newRow("a paste is one step") << QStringList { "type:a", "paste:hello world", "backspace" } << 3;
        QTest::newRow("the digits of one delay") << QStringList { "delay:120" } << 1;
        // Each commit ends the run, so the three delays cannot merge: three steps.
        QTest::newRow("two delay edits, committed apart")
            << QStringList { "delay:5", "commit", "delay:20", "commit", "delay:30", "commit" } << 3;
        // The delay on string 2 does not join the run begun on string 1.
        QTest::newRow("one delay per string") << QStringList { "delay:5", "string:2", "delay:6" } << 2;
        // The typed x between the two delays splits them: delay, type, delay give three steps.
        QTest::newRow("a delay after typing") << QStringList { "delay:5", "type:x", "delay:7" } << 3;
        QTest::newRow("New starts afresh") << QStringList { "type:ab", "option:1", "new" } << 0;
        // New drops the two typing steps, leaving the paste and the delay.
        QTest::newRow("after New") << QStringList { "type:ab", "new", "paste:cd", "delay:9" } << 2;
        QTest::newRow("a run of typed characters") << QStringList { "typed:hello" } << 1;
        QTest::newRow("typing paused") << QStringList { "typed:ab", "pause", "typed:cd" } << 2;
        // Backspace splits the typed run: typed, Backspace, typed give three.
        QTest::newRow("typing, Backspace, typing") << QStringList { "typed:abc", "backspace", "typed:de" } << 3;
        QTest::newRow("typing in two strings") << QStringList { "typed:ab", "string:2", "typed:cd" } << 2;
        // The delay step ends the first run, so the second typed run starts afresh: three steps.
        QTest::newRow("typing around a delay") << QStringList { "typed:ab", "delay:5", "typed:cd" } << 3;
        QTest::newRow("a run ended by hand") << QStringList { "typed:ab", "commit", "typed:cd" } << 2;
    }
    void steps()
    {
        QFETCH(QStringList, changes);
        QFETCH(int, steps);
        DeviceConfig config;
        ResetStoredStrings(config);
        EditHistory history(config);
        int shownAtUndo = 0;
        // Keeps the last string number the history asked to show; undo and redo must report one of
        // at least 1.
        history.setShow([&shownAtUndo](int n) { shownAtUndo = n; });
        int shown = 1;
        qint64 now = 0;
        // The clock only moves on a "pause" step, so typed characters otherwise all arrive at the
        // same instant.
        history.setClock([&now] { return now; });
        // Bytes the full undo must return to; retaken after "new", since the history cannot reach
        // past a New.
        QByteArray start = ConfigFile::write(config);
        for (const QString& step : std::as_const(changes)) {
            if (step == QLatin1String("pause")) {
                // Adding exactly TypingPauseMs is expected to be enough to end a typed run.
                now += EditHistory::TypingPauseMs;
                continue;
            }
            QVERIFY2(change(config, history, step, shown), qPrintable(step));
            if (step == QLatin1String("new"))
                start = ConfigFile::write(config);
        }
        QCOMPARE(history.stack().count(), steps);
        const QByteArray end = ConfigFile::write(config);
        // Undo everything, then compare file bytes; any field a step failed to restore would show
        // up here.
        while (history.stack().canUndo())
            history.stack().undo();
        QCOMPARE(ConfigFile::write(config), start);
        // Redo everything; the bytes must match those taken before the undos.
        while (history.stack().canRedo())
            history.stack().redo();
        QCOMPARE(ConfigFile::write(config), end);
        if (steps)
            QVERIFY(shownAtUndo >= 1);
    }

    // Undo puts back only what its step changed: the unit's channel, taken without a step
    // in between, stays.
    void theChannelAnswerStays()
    {
        // String 1 gets one recorded token; the channel is then set and accepted without a step.
        DeviceConfig config;
        ResetStoredStrings(config);
        EditHistory history(config);
        config.string(1).AppendToken("A", "A");
        history.record(1);
        config.CcAltIndex = 2;
        history.acceptChannel();
        // This one undo removes the token, leaves CcAltIndex at 2, and leaves nothing further to
        // undo, so acceptChannel added no step.
        history.stack().undo();
        QCOMPARE(config.string(1).tokenCount(), 0);
        QCOMPARE(config.CcAltIndex, quint8(2));
        QVERIFY(!history.stack().canUndo());
    }

    // Whether the configuration differs from the one last saved, and the signal when that changes.
    void modified()
    {
        DeviceConfig config;
        ResetStoredStrings(config);
        EditHistory history(config);
        // Every modifiedChanged value in order; the final check expects exactly one signal per
        // change of the flag.
        QList<bool> said;
        connect(&history, &EditHistory::modifiedChanged, this, [&said](bool m) { said << m; });
        QVERIFY(!history.isModified());
        // A delay of 4 on string 3 differs from the reset state, so the flag goes true.
        config.string(3).Delay = 4;
        history.record(3);
        history.updateModified();
        QVERIFY(history.isModified());
        // A title is the window's, not the file's.
        config.string(3).Delay = 0;
        config.string(3).Title = QStringLiteral("other");
        history.updateModified();
        QVERIFY(!history.isModified());
        // A channel of 1 differs, so the flag goes true; setUnchangedChannel(1) makes 1 the
        // unchanged channel, so it goes false again.
        config.CcAltIndex = 1;
        history.updateModified();
        history.setUnchangedChannel(1);
        QCOMPARE(said, (QList<bool> { true, false, true, false }));
    }

    // The oldest steps go past the limit; what is left still undoes exactly.
    void theLimit()
    {
        DeviceConfig config;
        ResetStoredStrings(config);
        EditHistory history(config);
        // A no-op show callback, since undo and redo here need no view.
        history.setShow([](int) {});
        // StepLimit + 50 single-token steps, spread round-robin over the strings; a full string is
        // cleared first so every append has room.
        for (int i = 0; i < EditHistory::StepLimit + 50; ++i) {
            StoredString& s = config.string(1 + i % DeviceConfig::StringCount);
            if (s.tokenCount() == StoredString::SlotCount)
                s.clear();
            s.AppendToken("x", "x");
            history.record(1 + i % DeviceConfig::StringCount);
        }
        // The stack holds no more than StepLimit steps; the 50 oldest are dropped.
        QCOMPARE(history.stack().count(), EditHistory::StepLimit);
        // The configuration after all edits, compared with the full redo at the end.
        const DeviceConfig end = config;
        while (history.stack().canUndo())
            history.stack().undo();
        // The fifty oldest steps are gone: one token in each string stays.
        for (int n = 1; n <= DeviceConfig::StringCount; ++n)
            QCOMPARE(config.string(n).tokenCount(), 5);
        while (history.stack().canRedo())
            history.stack().redo();
        // Content comparison after redoing every kept step.
        QVERIFY(EditHistory::sameContent(config, end));
    }
};

QTEST_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
