#pragma once

#include <QComboBox>
#include <QStringList>
#include <QWidget>
#include <QWindow>

// Finding and driving the windows' controls by the names their forms give them.
template <typename T> T* child(QWidget* in, const char* name)
{
    return in->findChild<T*>(QLatin1String(name));
}

inline QStringList entries(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The caption as the window system shows it: the modified mark in place of "[*]".
inline QString shownTitle(const QWidget* w)
{
    if (const QWindow* handle = w->windowHandle())
        return handle->title();
    QString t = w->windowTitle();
    return t.replace(QLatin1String("[*]"), w->isWindowModified() ? QStringLiteral("*") : QString());
}

// Picks an entry as the user does: the selection changes and activated() fires.
// Returns false when the list has no such entry.
inline bool pickEntry(QComboBox* c, const QString& text)
{
    const int i = c->findText(text);
    if (i < 0)
        return false;
    c->setCurrentIndex(i);
    Q_EMIT c->activated(i);
    return true;
}
