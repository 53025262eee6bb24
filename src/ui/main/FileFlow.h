#pragma once

#include "model/DeviceConfig.h"

#include <QObject>
#include <QString>
#include <functional>

class EditHistory;
class QMimeData;
struct FileState;

// What the file commands do with the configuration a window edits: New, Load, Save, Quit,
// a dropped file and the save before an upload, with their questions. The window it
// works for lends it what it needs through Window; the file and save windows are asked
// for through the signals.
class FileFlow : public QObject {
    Q_OBJECT

public:
    struct Window {
        // The caption's file name.
        std::function<void(const QString& name)> setCaption;
        std::function<bool()> uploading;
        // Shows a configuration that replaces the one edited (a load); the history starts anew.
        std::function<void(const DeviceConfig& loaded)> replaceConfiguration;
        // The load sequence of a new configuration.
        std::function<void()> startNew;
        // Closes the window; Quit's questions have been answered.
        std::function<void()> close;
        // A dropped file was loaded: the window comes forward.
        std::function<void()> bringForward;
        // Whether the file the configuration belongs to refuses saves, each time the
        // caption names a file.
        std::function<void(bool readOnly)> showReadOnly;
    };

    FileFlow(FileState& files, EditHistory& history, Window window, QObject* parent = nullptr);

    // True when the file's configuration is now the one being edited.
    bool load(const QString& path);
    // The save window saved the configuration into the file the file state names.
    void saved();
    // The save window is gone: a New or Quit that waited for it goes on.
    void saveWindowGone();
    // The menu commands and the toolbar's buttons.
    void newFile();
    void loadFile();
    void saveFile();
    void quit();
    void toolbarButton(const QString& key);
    // Whether the configuration was loaded from a file or saved into one.
    bool belongsToFile() const;
    // A new configuration, belonging to no file, without a question.
    void startNew();
    // Saves before an upload into the file the configuration belongs to; a failure is
    // shown and the upload goes on.
    void saveBeforeUpload(const DeviceConfig& config);

    // The close box: true when the window may close now. It asks what Quit asks.
    bool mayClose(bool visible);
    // The configuration file a drop carries: exactly one local file named *.ovl.
    static QString droppedConfigFile(const QMimeData* data);
    // Opens a dropped file once the drop has finished.
    void dropped(const QString& path);

    // The window's product name, for the boxes' titles and the caption.
    static const QString& productName();

Q_SIGNALS:
    void loadRequested();
    // The save window is wanted; a save there writes what the window then holds.
    void saveRequested();

private:
    // Quit and the close box while an upload runs: true when the user wants to quit anyway.
    bool confirmQuitDuringUpload();
    // New and Quit go on once the save window is gone, saving what was edited when asked.
    void askToSaveThen(const QString& question, std::function<void()> then, bool quits = false);
    void saveThen(std::function<void()> then, bool quits = false);
    void closeWithoutAsking();
    // The caption names the file the configuration belongs to, and whether it is read-only.
    void showFile();

    FileState& m_files;
    EditHistory& m_history;
    Window m_window;
    // The step of a New or Quit that waits for the save window to go.
    std::function<void()> m_afterSave;
    bool m_closeConfirmed = false;
};
