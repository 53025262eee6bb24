#pragma once

#include <QSettings>
#include <QString>

// The port the user chose last time, kept between runs so that the port window can
// offer it again. The device is kept beside the number: numbers are handed out afresh
// at every start, and an adapter may come back under another one.
struct RememberedPort {
    int number = 0;
    QString device;

    static QSettings settings()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tq480vnx"),
            QStringLiteral("tq480vnx"));
    }
    static RememberedPort load()
    {
        const QSettings s = settings();
        return { s.value(QStringLiteral("port/number")).toInt(), s.value(QStringLiteral("port/device")).toString() };
    }
    void save() const
    {
        QSettings s = settings();
        s.setValue(QStringLiteral("port/number"), number);
        s.setValue(QStringLiteral("port/device"), device);
    }
};
