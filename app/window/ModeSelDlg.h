#pragma once

#include "FrameSize.h"

#include <QDialog>

namespace Ui {
class ModeSelDlg;
}

// Asks for the camera's frame size before the main window exists: 640 x 480,
// 640 x 512, or a custom size remembered under "RealW"/"RealH" in
// "Sorvik.ini". Accepting sets realWidth/realHeight; rejecting ends the program.
class ModeSelDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char *WIDTH_KEY = "RealW";
    static constexpr const char *HEIGHT_KEY = "RealH";
    // Custom sizes outside this range are refused: the live picture is shown
    // at twice the frame size and the display buffer is sized for that.
    static constexpr int MIN_SIDE = FRAME_SIDE_MIN;
    static constexpr int MAX_SIDE = FRAME_SIDE_MAX;

    explicit ModeSelDlg(QWidget *parent = nullptr);
    ~ModeSelDlg() override;   // stores the custom fields, whatever the outcome

    // Parses one custom field; true and the value when it is a decimal
    // integer within MIN_SIDE..MAX_SIDE.
    static bool parseSide(const QString &text, int *value);

private slots:
    void on_pushButton640480_clicked();
    void on_pushButton640512_clicked();
    void on_pushButtonCustom_clicked();

private:
    Ui::ModeSelDlg *ui;
};
