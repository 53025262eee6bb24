#pragma once

#include "fill/FillTable.h"
#include "model/DeviceConfig.h"
#include "preview/ScreenModel.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class ScreenPicture;

// The screen preview: the current string as the screen profile says the unit draws it,
// its duration and the cycle's, its warnings, and Play through the ten strings. It keeps
// no configuration: the program hands it the one being edited whenever it changes, and
// it keeps only what it drew from it.
class ScreenPreview : public QWidget {
    Q_OBJECT

public:
    // The speeds Play offers, as factors of real time.
    static constexpr int Speeds[] = { 1, 2, 4, 10 };

    explicit ScreenPreview(QWidget* parent = nullptr);
    ~ScreenPreview() override;

    // The configuration being edited and the number of its current string.
    void showConfiguration(const DeviceConfig& config, int current);

    // Replaces the file dialog that asks for a picture (tests script it).
    static void setPictureChooser(std::function<QString(QWidget*)> chooser);
    // A table of fields: the strings are drawn with the chosen row filled in, as a unit given
    // that row gets them. An empty path draws them as typed again. Returns false, and says
    // why, when the file is no table.
    bool setTable(const QString& path);
    // 1 to the table's rows.
    void setRow(int row);
    static void setTableChooser(std::function<QString(QWidget*)> chooser);
    // A still of the user's video under the text: a PNG or JPEG, remembered for next time.
    // Returns false, and says why, when the file is no picture.
    bool setBackgroundPicture(const QString& path);
    void useTestPicture();

    void play();
    void stop();
    bool isPlaying() const { return m_playIndex >= 0; }

    ScreenPicture* picture() const { return m_picture; }
    const Screen::Profile& profile() const { return m_profile.profile; }

private:
    void loadProfile();
    void showCurrent();
    void showStep();
    void updateFlash();
    void choosePicture();
    void chooseTable();
    // Draws what showConfiguration() was handed, filled in with the row when there is a table.
    void redraw();
    QString assumptionsHtml() const;
    QString stateText(const Screen::State& s) const;

    Screen::ProfileLoad m_profile;
    // What the program handed last, kept so that another row can be drawn from it.
    DeviceConfig m_handed;
    std::optional<FillTable> m_table;
    int m_current = 1;
    QStringList m_titles;
    Screen::StringPreview m_alone; // the current string, alone on an empty page
    std::vector<Screen::StringPreview> m_sequence; // the ten as the unit shows them
    std::vector<Screen::Step> m_playSteps;
    int m_playIndex = -1;
    QTimer m_playTimer;
    QTimer m_flashTimer;
    bool m_flashOn = true;

    ScreenPicture* m_picture = nullptr;
    QLabel* m_stringLabel = nullptr;
    QLabel* m_cycleLabel = nullptr;
    QLabel* m_stateLabel = nullptr;
    QPushButton* m_playButton = nullptr;
    QComboBox* m_speed = nullptr;
    QLabel* m_playingLabel = nullptr;
    QListWidget* m_warnings = nullptr;
    QLabel* m_note = nullptr;
    QTextBrowser* m_assumptions = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QPushButton* m_noTable = nullptr;
    QSpinBox* m_row = nullptr;
    QLabel* m_tableLabel = nullptr;
};
