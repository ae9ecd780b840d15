/*
 * Shows the journal rows for a chosen day and area in a table fed by AlarmHistoryModel, and writes
 * the matching rows to CSV. Changing the day, the all-days box or the area calls reload, which
 * turns Export and Open clip off and hands the filter to the model. The model's firstPageShown,
 * counted and readFailed signals then fill in the info label and turn the buttons back on. The
 * Export button runs writeCsv on a QtConcurrent thread watched by m_export, whose finished signal
 * feeds showExported. exportTo runs the same function on the calling thread once any background
 * export has ended.
 */
#include "AlarmHistoryDlg.h"
#include "ui_AlarmHistoryDlg.h"

#include "AlarmHistoryModel.h"
#include "AlarmWords.h"
#include "DarkStyle.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>
#include <climits>

namespace {

// Columns are sized to this many rows of the first page.
constexpr int COLUMN_SIZE_ROWS = 64;

} // namespace

// The dialog and the model must number their columns alike, or headers and cells would fall out of
// step; a mismatch fails the build.
static_assert(int(AlarmHistoryDlg::COL_COUNT_OF_COLUMNS) == int(AlarmHistoryModel::COL_COUNT_OF_COLUMNS)
                  && int(AlarmHistoryDlg::COL_CLIP) == int(AlarmHistoryModel::COL_CLIP),
              "the dialog's columns are the model's");

AlarmHistoryDlg::AlarmHistoryDlg(AlarmJournal *journal, QWidget *parent)
    : QDialog(parent), ui(new Ui::AlarmHistoryDlg), m_journal(journal), m_model(new AlarmHistoryModel(journal, this))
{
    ui->setupUi(this);
    setStyleSheet(darkStyleSheet());
    // Starts on today's date; filter() ignores the date while the all-days box is checked.
    ui->dateEditDay->setDate(QDate::currentDate());
    // Item data -1 stands for every area, and filter() copies the current item's data into
    // Filter::area, so item 0 gives -1 and item k+1 gives area k.
    ui->comboBoxArea->addItem(tr("All areas"), -1);
    for (int area = 0; area < kAreaCount; ++area)
        ui->comboBoxArea->addItem(AlarmWords::areaName(area), area);
    // One header per column, in the Column enum's order from COL_TIME to COL_CLIP.
    m_model->setHeaders({tr("Time"), tr("Event"), tr("Area"), tr("Condition"), tr("Threshold"), tr("Peak"),
                         tr("Detail"), tr("Clip")});
    ui->tableViewHistory->setModel(m_model);
    // Column widths from the header and a look at the first page, never from
    // every row (which the view would otherwise measure on each page).
    ui->tableViewHistory->horizontalHeader()->setResizeContentsPrecision(COLUMN_SIZE_ROWS);
    // Fixed row heights, so no row is measured to size the vertical header.
    ui->tableViewHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Checking All days greys out the date edit and also reloads, as a new date or area does.
    connect(ui->checkBoxAllDays, &QCheckBox::toggled, ui->dateEditDay, &QWidget::setDisabled);
    connect(ui->checkBoxAllDays, &QCheckBox::toggled, this, &AlarmHistoryDlg::reload);
    connect(ui->dateEditDay, &QDateEdit::dateChanged, this, &AlarmHistoryDlg::reload);
    connect(ui->comboBoxArea, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AlarmHistoryDlg::reload);
    connect(m_model, &AlarmHistoryModel::firstPageShown, this, &AlarmHistoryDlg::showFirstPage);
    // The total row count arrives apart from the pages; it is clamped to INT_MAX because tr's %n
    // takes an int.
    connect(m_model, &AlarmHistoryModel::counted, this, [this](qint64 rows) {
        ui->labelHistoryInfo->setText(tr("%n row(s)", nullptr, int(std::min<qint64>(rows, INT_MAX))));
        ui->pushButtonExport->setEnabled(rows > 0);
    });
    connect(m_model, &AlarmHistoryModel::readFailed, this, [this](const QString &reason) {
        ui->labelHistoryInfo->setText(tr("The journal could not be read: %1").arg(reason));
    });
    // The background export's result comes back here on the GUI thread.
    connect(&m_export, &QFutureWatcherBase::finished, this, [this] { showExported(m_export.result()); });
    ui->pushButtonOpenClip->setEnabled(false);
    // Open clip follows the current row and is on only when clipOfRow finds a clip file for it.
    connect(ui->tableViewHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { ui->pushButtonOpenClip->setEnabled(!clipOfRow(current.row()).isEmpty()); });
    connect(ui->tableViewHistory, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const QString path = clipOfRow(index.row());
        if (!path.isEmpty())
            emit openClipRequested(path);
    });
}

AlarmHistoryDlg::~AlarmHistoryDlg()
{
    // The model's reads are cancelled with it; an export in progress is
    // finished (it holds its own file and the journal).
    m_export.waitForFinished();
    delete ui;
}

const QVector<AlarmJournal::Row> &AlarmHistoryDlg::rows() const
{
    return m_model->rows();
}

bool AlarmHistoryDlg::isLoading() const
{
    return m_model->isLoading();
}

QString AlarmHistoryDlg::clipOfRow(int row) const
{
    const auto &rows = m_model->rows();
    // An invalid current index gives row -1, which this range check turns into an empty path.
    if (row < 0 || row >= rows.size() || rows.at(row).clip.isEmpty())
        return QString();
    // Retention may have deleted it since.
    return QFileInfo::exists(rows.at(row).clip) ? rows.at(row).clip : QString();
}

void AlarmHistoryDlg::on_pushButtonOpenClip_clicked()
{
    const QString path = clipOfRow(ui->tableViewHistory->currentIndex().row());
    if (!path.isEmpty())
        emit openClipRequested(path);
}

// With All days checked the day is left as the Filter default, which the Export button's file name
// reads as "all" when it is not a valid date.
AlarmJournal::Filter AlarmHistoryDlg::filter() const
{
    AlarmJournal::Filter f;
    if (!ui->checkBoxAllDays->isChecked())
        f.day = ui->dateEditDay->date();
    f.area = ui->comboBoxArea->currentData().toInt();
    return f;
}

void AlarmHistoryDlg::reload()
{
    // Without a journal nothing is read and the table stays as it is.
    if (!m_journal)
        return;
    // Export and Open clip stay off until the new rows arrive; showFirstPage or counted turns
    // Export back on.
    ui->labelHistoryInfo->setText(tr("Reading the journal..."));
    ui->pushButtonExport->setEnabled(false);
    ui->pushButtonOpenClip->setEnabled(false);
    m_model->setFilter(filter());
}

// Runs once per filter, when the model's first page lands; rows is that page's size, 0 for an
// empty result, and a failed read never gets here.
void AlarmHistoryDlg::showFirstPage(int rows)
{
    if (rows > 0) {
        // Column widths come from this first page only, so later pages never shift them.
        ui->tableViewHistory->resizeColumnsToContents();
        ui->tableViewHistory->scrollToTop();
        ui->pushButtonExport->setEnabled(true);
    }
    // The model reset cleared the rows, so the button is judged again for whatever row is current
    // now.
    ui->pushButtonOpenClip->setEnabled(!clipOfRow(ui->tableViewHistory->currentIndex().row()).isEmpty());
    emit loaded(rows);
}

// Runs on a worker thread for the Export button and on the GUI thread for exportTo, so it touches
// no widget, only the journal and the file.
AlarmHistoryDlg::Exported AlarmHistoryDlg::writeCsv(AlarmJournal *journal, const AlarmJournal::Filter &filter,
                                                    const QString &path)
{
    Exported result;
    result.path = path;
    // What was recorded a moment ago is part of the history too.
    journal->flush();
    QString error;
    // A read of its own by the journal's path, independent of the pages the table has fetched so
    // far.
    const QVector<AlarmJournal::Row> rows = AlarmJournal::read(journal->path(), filter, &error);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier file at that path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(AlarmJournal::csv(rows)) < 0 || !file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.rows = rows.size();
    return result;
}

void AlarmHistoryDlg::showExported(const Exported &result)
{
    // Export comes back on whatever the outcome; the label shows either the path with the error or
    // the row count.
    ui->pushButtonExport->setEnabled(true);
    if (!result.error.isEmpty()) {
        ui->labelHistoryInfo->setText(
            tr("Export failed - %1 (%2)").arg(QDir::toNativeSeparators(result.path), result.error));
        return;
    }
    ui->labelHistoryInfo->setText(
        tr("%n row(s) exported to %1", nullptr, result.rows).arg(QDir::toNativeSeparators(result.path)));
}

bool AlarmHistoryDlg::exportTo(const QString &path)
{
    if (!m_journal)
        return false;
    // Any background export is allowed to end first, so the two never write at once.
    m_export.waitForFinished();
    const Exported result = writeCsv(m_journal, filter(), path);
    showExported(result);
    return result.error.isEmpty();
}

void AlarmHistoryDlg::on_pushButtonRefresh_clicked()
{
    reload();
}

void AlarmHistoryDlg::on_pushButtonExport_clicked()
{
    const AlarmJournal::Filter f = filter();
    // The suggested name follows the filter, Sorvik-journal-yyyy-MM-dd.csv for one day or
    // Sorvik-journal-all.csv for every day, in the journal's folder.
    const QString name = QStringLiteral("Sorvik-journal-%1.csv")
                             .arg(f.day.isValid() ? f.day.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("all"));
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"),
                                                      QDir(QFileInfo(m_journal->path()).absolutePath()).filePath(name),
                                                      tr("CSV File (*.csv)"));
    // A cancelled file dialog gives an empty path; a click while an export still runs is ignored.
    if (path.isEmpty() || m_export.isRunning())
        return;
    ui->pushButtonExport->setEnabled(false);
    // The task captures the journal pointer and copies of the filter and path, never this, and the
    // destructor waits for it.
    AlarmJournal *journal = m_journal;
    m_export.setFuture(QtConcurrent::run([journal, f, path] { return writeCsv(journal, f, path); }));
}
