/*
 * Frame-size chooser. The two preset buttons and a validated custom pair each set realWidth and
 * realHeight, then end the dialog with done(1). The custom fields are read from the settings file
 * on construction and written back on destruction, so the last typed pair comes back next time,
 * even if it was refused.
 */
#include "ModeSelDlg.h"
#include "ui_ModeSelDlg.h"

#include "DarkStyle.h"
#include "FrameSize.h"
#include "SettingsFileGuard.h"

#include <QMessageBox>
#include <QSettings>

ModeSelDlg::ModeSelDlg(QWidget *parent)
    : QDialog(parent), ui(new Ui::ModeSelDlg)
{
    ui->setupUi(this);
    setStyleSheet(darkStyleSheet());
    setWindowTitle(tr("Select"));

    QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
    ui->lineEditW->setText(settings.value(QLatin1String(WIDTH_KEY), QStringLiteral("640")).toString());
    ui->lineEditH->setText(settings.value(QLatin1String(HEIGHT_KEY), QStringLiteral("480")).toString());
    // Focus is on the 640 x 480 button, so Enter picks that preset.
    ui->pushButton640480->setFocus();

    // The starting preset, kept until a button sets another.
    realWidth = 640;
    realHeight = 480;
}

ModeSelDlg::~ModeSelDlg()
{
    QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
    settings.setValue(QLatin1String(WIDTH_KEY), ui->lineEditW->text());
    settings.setValue(QLatin1String(HEIGHT_KEY), ui->lineEditH->text());
    delete ui;
}

bool ModeSelDlg::parseSide(const QString &text, int *value)
{
    return parseFrameSide(text, value);
}

void ModeSelDlg::on_pushButton640480_clicked()
{
    realWidth = 640;
    realHeight = 480;
    done(1);
}

void ModeSelDlg::on_pushButton640512_clicked()
{
    realWidth = 640;
    realHeight = 512;
    done(1);
}

void ModeSelDlg::on_pushButtonCustom_clicked()
{
    int width = 0;
    int height = 0;
    const bool widthOk = parseSide(ui->lineEditW->text(), &width);
    const bool heightOk = parseSide(ui->lineEditH->text(), &height);
    if (!widthOk || !heightOk) {
        QMessageBox box(QMessageBox::Warning, tr("Select"),
                        tr("The custom frame size must be two whole numbers from %1 to %2 "
                           "(width and height in pixels).")
                            .arg(MIN_SIDE)
                            .arg(MAX_SIDE),
                        QMessageBox::Ok, this);
        box.setStyleSheet(darkStyleSheet());
        box.exec();
        // Focus goes to the first bad field. Width "abc" with height "480" selects the width; the
        // dialog stays open, and realWidth and realHeight are unchanged.
        QLineEdit *bad = widthOk ? ui->lineEditH : ui->lineEditW;
        bad->setFocus();
        bad->selectAll();
        return;
    }
    realWidth = width;
    realHeight = height;
    done(1);
}
