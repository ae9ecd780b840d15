#include "AlarmHistoryDlg.h"
#include "ui_AlarmHistoryDlg.h"

#include "AlarmWords.h"
#include "DarkStyle.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QtConcurrent>

namespace {

QString numberText(const std::optional<double> &value)
{
    return value ? AlarmWords::temperatureText(*value) : QString();
}

} // namespace

AlarmHistoryDlg::AlarmHistoryDlg(AlarmJournal *journal, QWidget *parent)
    : QDialog(parent), ui(new Ui::AlarmHistoryDlg), m_journal(journal)
{
    ui->setupUi(this);
    setStyleSheet(darkStyleSheet());
    ui->dateEditDay->setDate(QDate::currentDate());
    ui->comboBoxArea->addItem(tr("All areas"), -1);
    for (int area = 0; area < kAreaCount; ++area)
        ui->comboBoxArea->addItem(AlarmWords::areaName(area), area);
    ui->tableWidgetHistory->setColumnCount(COL_COUNT_OF_COLUMNS);
    ui->tableWidgetHistory->setHorizontalHeaderLabels({tr("Time"), tr("Event"), tr("Area"), tr("Condition"),
                                                       tr("Threshold"), tr("Peak"), tr("Detail"), tr("Clip")});
    connect(ui->checkBoxAllDays, &QCheckBox::toggled, ui->dateEditDay, &QWidget::setDisabled);
    connect(ui->checkBoxAllDays, &QCheckBox::toggled, this, &AlarmHistoryDlg::reload);
    connect(ui->dateEditDay, &QDateEdit::dateChanged, this, &AlarmHistoryDlg::reload);
    connect(ui->comboBoxArea, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AlarmHistoryDlg::reload);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &AlarmHistoryDlg::showRows);
    ui->pushButtonOpenClip->setEnabled(false);
    connect(ui->tableWidgetHistory, &QTableWidget::currentCellChanged, this,
            [this](int row) { ui->pushButtonOpenClip->setEnabled(!clipOfRow(row).isEmpty()); });
    connect(ui->tableWidgetHistory, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        const QString path = clipOfRow(row);
        if (!path.isEmpty())
            emit openClipRequested(path);
    });
}

QString AlarmHistoryDlg::clipOfRow(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).clip.isEmpty())
        return QString();
    // Retention may have deleted it since.
    return QFileInfo::exists(m_rows.at(row).clip) ? m_rows.at(row).clip : QString();
}

void AlarmHistoryDlg::on_pushButtonOpenClip_clicked()
{
    const QString path = clipOfRow(ui->tableWidgetHistory->currentRow());
    if (!path.isEmpty())
        emit openClipRequested(path);
}

AlarmHistoryDlg::~AlarmHistoryDlg()
{
    // The worker reads through the journal: it must be done before we go.
    m_watcher.waitForFinished();
    delete ui;
}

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
    if (!m_journal)
        return;
    if (m_watcher.isRunning()) {
        m_reloadAgain = true;   // the filter changed meanwhile
        return;
    }
    ui->labelHistoryInfo->setText(tr("Reading the journal..."));
    AlarmJournal *journal = m_journal;
    const AlarmJournal::Filter f = filter();
    m_watcher.setFuture(QtConcurrent::run([journal, f] {
        // What was recorded a moment ago is part of the history too.
        journal->flush();
        QString error;
        auto rows = AlarmJournal::read(journal->path(), f, &error);
        return qMakePair(rows, error);
    }));
}

void AlarmHistoryDlg::showRows()
{
    if (m_reloadAgain) {
        m_reloadAgain = false;
        reload();
        return;
    }
    const auto result = m_watcher.result();
    m_rows = result.first;
    QTableWidget *table = ui->tableWidgetHistory;
    table->setRowCount(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row) {
        const AlarmJournal::Row &r = m_rows.at(row);
        const QStringList texts{r.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                r.kind,
                                r.area >= 0 ? AlarmWords::areaName(r.area) : QString(),
                                r.condition,
                                numberText(r.threshold),
                                numberText(r.peak),
                                r.detail,
                                r.clip};
        for (int column = 0; column < COL_COUNT_OF_COLUMNS; ++column) {
            auto *item = new QTableWidgetItem(texts.at(column));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    if (!m_rows.isEmpty())
        table->scrollToBottom();
    if (!result.second.isEmpty())
        ui->labelHistoryInfo->setText(tr("The journal could not be read: %1").arg(result.second));
    else
        ui->labelHistoryInfo->setText(tr("%n row(s)", nullptr, m_rows.size()));
    ui->pushButtonExport->setEnabled(!m_rows.isEmpty());
    ui->pushButtonOpenClip->setEnabled(!clipOfRow(table->currentRow()).isEmpty());
    emit loaded(m_rows.size());
}

bool AlarmHistoryDlg::exportTo(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(AlarmJournal::csv(m_rows)) < 0 || !file.commit()) {
        ui->labelHistoryInfo->setText(tr("Export failed - %1 (%2)").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    ui->labelHistoryInfo->setText(tr("%n row(s) exported to %1", nullptr, m_rows.size()).arg(QDir::toNativeSeparators(path)));
    return true;
}

void AlarmHistoryDlg::on_pushButtonRefresh_clicked()
{
    reload();
}

void AlarmHistoryDlg::on_pushButtonExport_clicked()
{
    const AlarmJournal::Filter f = filter();
    const QString name = QStringLiteral("Sorvik-journal-%1.csv")
                             .arg(f.day.isValid() ? f.day.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("all"));
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"),
                                                      QDir(QFileInfo(m_journal->path()).absolutePath()).filePath(name),
                                                      tr("CSV File (*.csv)"));
    if (!path.isEmpty())
        exportTo(path);
}
