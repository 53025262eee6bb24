#pragma once

#include <QFileInfo>
#include <QString>

// Which file the configuration being edited belongs to. One object for the program's
// run, handed to the windows that load or save.
struct FileState {
    // Name part of the file last loaded or saved (demo.ovl); empty at start.
    QString FileName;
    // The file that holds the configuration being edited, or empty. Only a successful load
    // or save sets it, so an upload's save never lands in a file holding another configuration.
    QString ConfigFilePath;

    // The configuration now is the one in path.
    void belongsTo(const QString& path)
    {
        FileName = QFileInfo(path).fileName();
        ConfigFilePath = path;
    }
    void clear()
    {
        FileName.clear();
        ConfigFilePath.clear();
    }
};
