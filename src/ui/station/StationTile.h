#pragma once

#include <QWidget>

// One cable of the production window, readable from across the room: the cable's label in
// large type, its port, its state as colour and word (and an icon where something is
// wrong), the progress of an upload, the reason of a failure and the cable's counts.
// Everything is drawn to the tile's size, so that it grows with the window and stays
// sharp on a screen with twice the pixels.
class StationTile : public QWidget {
    Q_OBJECT

public:
    enum class Look { Waiting, Programming, Done, Failed, PowerCycle };

    explicit StationTile(const QString& label, const QString& port, QWidget* parent = nullptr);

    // The state's word is the station's own ("programming", "needs power cycle"); detail
    // says what the cable shows beside it: the progress step, the whole reason of a
    // failure and what to do, or "no unit answering".
    void setState(Look look, const QString& word, const QString& detail = QString());
    void setDetail(const QString& detail);
    // 0 to 100; shown while programming.
    void setProgress(double percent);
    // The cable's units by how they ended, in the words of the window's digits; interrupted
    // and needs power cycle are shown when not zero.
    void setCounts(int good, int failed, int interrupted = 0, int powerCycle = 0);
    // What the operator is to do now, drawn in the tile's large type before the reason;
    // empty when nothing is to be done.
    void setAction(const QString& action);
    // The last unit's result in a word ("ok", "failed"), for the accessible name.
    void setLastResult(const QString& last);
    void setPort(const QString& port);
    // Draws progress and detail changed since the last call; the grid calls it a few times
    // a second.
    void refreshIfChanged();

    QString label() const { return m_label; }
    QString port() const { return m_port; }
    Look look() const { return m_look; }
    QString word() const { return m_word; }
    QString detail() const { return m_detail; }
    double progress() const { return m_progress; }
    // Where the last drawing put the bar (with its edge), empty when none: the part that
    // is drawn again when only the progress changed.
    QRect barArea() const { return m_barArea; }
    int goodCount() const { return m_good; }
    int failedCount() const { return m_failed; }
    int interruptedCount() const { return m_interrupted; }
    int powerCycleCount() const { return m_powerCycle; }
    QString action() const { return m_action; }
    // The counts as the tile writes them: "good 3", "failed 1", ...
    QString countsText() const;

    static QColor background(Look look);
    static QColor foreground(Look look);

    QSize sizeHint() const override { return { 320, 220 }; }
    QSize minimumSizeHint() const override { return { 120, 80 }; }

Q_SIGNALS:
    // A change of state, said for screen readers in the words of the accessible name.
    void announced(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAccessibleName();
    void updateSoon();
    void drawBar(QPainter& p, const QRectF& bar) const;
    void drawIcon(QPainter& p, const QRectF& box) const;

    QString m_label;
    QString m_port;
    Look m_look = Look::Waiting;
    QString m_word;
    QString m_detail;
    QString m_last;
    double m_progress = 0;
    int m_good = 0;
    int m_failed = 0;
    int m_interrupted = 0;
    int m_powerCycle = 0;
    QString m_action;
    bool m_changed = false;
    bool m_barChanged = false; // only the bar's fill: drawn without the tile's text
    QRect m_barArea; // where the last full drawing put the bar, empty when none
    static constexpr int BarMargin = 2; // beyond the bar: its pen's antialiased edge
};
