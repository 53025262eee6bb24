#pragma once

#include <QDir>
#include <QTemporaryDir>

// A temporary folder made the working directory for as long as it lives, so that the
// configuration folder below it starts empty and nothing lands beside the tests.
class WorkFolder {
public:
    WorkFolder()
        : m_current(m_dir.isValid() && QDir::setCurrent(m_dir.path()))
    {
    }
    ~WorkFolder() { QDir::setCurrent(QDir::tempPath()); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // False when the folder could not be made or entered.
    bool isCurrent() const { return m_current; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_current;
};
