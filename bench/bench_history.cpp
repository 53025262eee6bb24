// The edit history's memory: the main window, on the in-process device, takes 10,000
// typed characters (each typed and taken back with Backspace, a hundred at a time) and
// then 1,000 undo and 1,000 redo steps; the typing as real key events. Printed: the resident memory
// at the start, after the typing and after undo and redo.
//
//   build/bench/bench_history [--characters N] [--steps N]
#include "BenchSupport.h"
#include "ui/main/Main_form.h"
#include "ui/common/MessageBox.h"
#include "ui/Program.h"
#include "device/FakeSerialPort.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cstdio>
#include <unistd.h>

namespace {

// Resident memory now, in MB, from the kernel's count of pages.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

class Answers : public MessageBox::Handler {
public:
    MessageBox::Answer show(
        const QString&, const QString&, MessageBox::Buttons buttons, std::optional<MessageBox::Answer>) override
    {
        return buttons == MessageBox::Buttons::Ok ? MessageBox::Answer::Ok : MessageBox::Answer::No;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int characters = BenchSupport::intOption(args, QStringLiteral("--characters"), 10000);
    const int steps = BenchSupport::intOption(args, QStringLiteral("--steps"), 1000);

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    Answers answers;
    MessageBox::setHandler(&answers);
    Program::Services s;
    s.port = std::make_unique<FakeSerialPort>();
    s.probe = std::make_unique<FakeSerialPort>();
    s.refreshPorts = [] {};
    s.commPort = QStringLiteral("3");
    auto program = std::make_unique<Program>(std::move(s));
    Main_form* form = program->mainForm();
    if (!QTest::qWaitForWindowExposed(form)) {
        std::fprintf(stderr, "the main window did not show\n");
        return 1;
    }
    QTest::qWait(300); // the load sequence's channel query
    auto* box = form->findChild<QPlainTextEdit*>(QStringLiteral("SerOutText"));
    box->setFocus();
    const double start = residentMb();

    const QString hundred = QString(100, u'x');
    int typed = 0;
    while (typed < characters) {
        const int n = std::min(100, characters - typed);
        QTest::keyClicks(box, hundred.left(n));
        for (int i = 0; i < n; ++i)
            QTest::keyClick(box, Qt::Key_Backspace);
        typed += n;
    }
    QCoreApplication::processEvents();
    const double afterTyping = residentMb();
    const int kept = form->history().count();

    for (int i = 0; i < steps; ++i)
        form->history().undo();
    for (int i = 0; i < steps; ++i)
        form->history().redo();
    QCoreApplication::processEvents();
    const double afterUndo = residentMb();
    const bool ok = form->current().bytes().isEmpty() && afterUndo - start <= 20.0;

    std::printf("the edit history: %d typed characters (and as many Backspaces), %d undo and %d redo\n", characters,
        steps, steps);
    std::printf("  steps kept %d\n", kept);
    std::printf("  resident memory: start %.1f MB, after typing %.1f MB (+%.1f), after undo and redo %.1f MB (+%.1f)\n",
        start, afterTyping, afterTyping - start, afterUndo, afterUndo - start);
    std::printf("  %s  within 20 MB of the start\n", ok ? "ok  " : "FAIL");
    MessageBox::setHandler(nullptr);
    program.reset();
    return ok ? 0 : 1;
}
