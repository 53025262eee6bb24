#pragma once

#include "StationWorkSource.h"
#include "fill/TableFill.h"

#include <QSet>
#include <map>

// A station's units each take a serial number into one field of the configuration: the
// lowest value not done good, not under way and not in doubt, when the unit starts. One
// value per good unit, never two units the same value: a failed or interrupted unit's value
// goes back and the next unit that starts takes it. Values done good in an earlier run (by
// the record) are never given out again. A value is known by its number, so that "1000" and
// "001000" are the same serial.
class SerialWorkSource : public StationWorkSource {
public:
    struct Serial {
        QString field;
        qint64 start = 0;
        int width = 0; // digits, zero-padded
    };

    SerialWorkSource(const QString& file, const DeviceConfig& config, const Serial& serial);

    // Values done good before this run (inRecord()), told before the first unit starts;
    // values below the start are not this run's.
    void setDone(const QSet<qint64>& done);

    std::optional<UnitWork> next(int cable) override;
    void ended(int cable, const UnitWork& work, End end) override;
    // Said when a value does not fit its field ("serial 1000000 does not fit: ...").
    QString doneText() const override;
    bool mayGiveMore() const override { return m_given > 0; }
    // A value given out by an earlier run whose end is unknown: neither free nor done.
    void hold(const QJsonObject& recordFields) override;
    void settle(const QJsonObject& recordFields, End end) override;

    const Serial& serial() const { return m_serial; }
    // "001000": the value of number n, zero-padded to the width.
    QString text(qint64 n) const;
    // The number a unit's record fields hold in the field; none when they hold none.
    std::optional<qint64> numberOf(const QJsonObject& recordFields) const;
    // The value the next unit takes.
    qint64 nextNumber() const;
    // The value the count-th unit from now takes when every one is good (1: nextNumber()).
    qint64 numberAhead(int count) const;
    // The configuration with the value of n in the field; none when it does not fit.
    std::optional<DeviceConfig> configFor(qint64 n) const;
    // Empty when the value fits the configuration's field as a table value must; else why not.
    QString fitProblem(qint64 n) const;
    QList<qint64> held() const;
    int good() const { return m_good; }
    int goodBefore() const { return m_goodBefore; }

    // The numbers of the field's values that lines of the record at path show done good:
    // lines without a "kind", with result "ok", whose "values" hold the field as digits,
    // whatever configuration file they name (a serial number belongs to one unit, whatever
    // else the unit got). Read line by line, however long; a torn last line is no unit's
    // end; a missing record is an empty one.
    static std::optional<QSet<qint64>> inRecord(const QString& path, const QString& field, QString* error);
    // The number a value's text stands for: digits only.
    static std::optional<qint64> number(const QString& text);

private:
    enum class Use : quint8 { Given, Held, Good };
    void set(qint64 n, std::optional<Use> use);
    TableFill::Filled fill(qint64 n) const;

    QString m_file;
    DeviceConfig m_config;
    Serial m_serial;
    std::map<qint64, Use> m_used; // values not free; the rest from the start up are
    mutable qint64 m_cursor = 0; // no free value is below it
    int m_given = 0;
    int m_good = 0;
    int m_goodBefore = 0;
    QString m_problem; // the value that did not fit, and why
};
