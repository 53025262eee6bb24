#pragma once

#include "ui/main/Main_form.h"
#include "ScriptedMessageBoxes.h"
#include "TestProgram.h"
#include "WorkFolder.h"

#include <QSettings>
#include <QTest>

// What every window test stands on: a temporary working folder, scripted message boxes,
// and the program on the in-process device with a fresh file state. The boxes outlive
// the program, so that whatever its windows say while closing is still scripted.
class WindowFixture {
public:
    explicit WindowFixture(int timeoutMs = 200)
        : app(timeoutMs)
    {
        // What the program remembers between runs starts empty for every fixture.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path() + QStringLiteral("/settings"));
    }
    ~WindowFixture()
    {
        // The windows go first, while the boxes and the folder are still there.
        app.program.reset();
    }

    Program& program() { return *app.program; }
    FileState& files() { return app.program->files(); }

    // The main window through its load sequence, shown; null when it does not show.
    // With idle, the load sequence's channel query has been answered too.
    Main_form* mainWindow(bool idle = false)
    {
        Main_form* main = app.program->mainForm();
        if (!QTest::qWaitForWindowExposed(main))
            return nullptr;
        if (idle && !QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000))
            return nullptr;
        return main;
    }

    // The idle main window, active, so that its shortcuts and the focus work as for a user.
    Main_form* activeMainWindow()
    {
        Main_form* main = mainWindow(true);
        if (!main)
            return nullptr;
        main->activateWindow();
        return QTest::qWaitForWindowActive(main) ? main : nullptr;
    }

    WorkFolder folder;
    ScriptedMessageBoxes boxes;
    TestProgram app;
};
