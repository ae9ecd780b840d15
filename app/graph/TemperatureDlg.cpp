/*
 * Connects the temperature dialog's controls to the graph widget and to a TemperatureRecord. For
 * each sample, addValue passes every value to both the record's pending line and the graph.
 * endSample then writes that line, moves the graph on and, with Follow checked, scrolls to the
 * newest sample. Row 0 of the series list is the deselect entry, so list row r stands for series
 * index r - 1, for colours and record columns alike. A failure on the writer thread is queued back
 * to this thread and ends the record through failRecord.
 */
#include "TemperatureDlg.h"
#include "ui_TemperatureDlg.h"

#include "DarkStyle.h"
#include "CameraSession.h"
#include "TarnGraphWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QListWidgetItem>
#include <QPixmap>
#include <QShortcut>
#include <QSignalBlocker>

namespace {
const char *const kRecordNameFormat = "SRVK_yyMMdd_hhmmss_zzz";
const char *const kRecordExtension = ".txt";
const int kSeriesTextAlpha = 200;
const int kRangeMin = 10;
const int kRangeFullMax = 18000;
const int kRangeViewMax = 1000;
} // namespace

TemperatureDlg::TemperatureDlg(QWidget *parent, CameraSession *session)
    : QDialog(parent)
    , ui(new Ui::TemperatureDlg)
    , m_session(session)
{
    ui->setupUi(this);
    setStyleSheet(darkStyleSheet());
    setWindowTitle(tr("Graph"));
    // A failed write is said at once, not at the next status frame (which
    // may be long in coming, or never come before Stop).
    m_record.setFailureObserver([this] {
        // The observer runs on the writer thread while that thread holds the writer's mutex.
        // Queuing runs checkRecord on this object's thread instead, where widgets may be touched
        // and failed() can take the mutex once the writer has let it go.
        QMetaObject::invokeMethod(this, [this] { checkRecord(); }, Qt::QueuedConnection);
    });
    // The graph's series draw with OpenGL, composed into this window. The
    // program makes its windows plain raster surfaces (main()), so this one
    // is made now, while windows able to hold OpenGL content are allowed.
    const bool rasterWindows = QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets);
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    winId();
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, rasterWindows);
    ui->graphicsViewGraphMain->setTitle(tr("Temperature"));
    ui->graphicsViewGraphMain->chart()->setTheme(QtCharts::QChart::ChartThemeDark);

    auto *deselect = new QListWidgetItem(tr("[Deselect]"));
    deselect->setTextAlignment(Qt::AlignCenter);
    deselect->setForeground(QColor(Qt::white));
    // The deselect row has no check box; setAllChecked and openRecord start at row 1, so it is
    // never shown, hidden or recorded.
    deselect->setFlags(deselect->flags() & ~Qt::ItemIsUserCheckable);
    ui->listWidgetSeries->insertItem(0, deselect);

    ui->checkBoxAutoYRange->setChecked(true);
    // These setters reach the graph through the valueChanged slots whenever they change a value.
    // The full box goes first because its slot resets the view box's range and value.
    ui->spinBoxXRangeFull->setRange(kRangeMin, kRangeFullMax);
    ui->spinBoxXRangeFull->setValue(kRangeFullMax);
    ui->spinBoxXRangeView->setRange(kRangeMin, kRangeViewMax);
    ui->spinBoxXRangeView->setValue(kRangeViewMax);

    m_captureShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_C), this);
    m_captureShortcut->setContext(Qt::WindowShortcut);
    connect(m_captureShortcut, &QShortcut::activated, this, &TemperatureDlg::on_pushButtonCapture_clicked);
    m_recordShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_R), this);
    m_recordShortcut->setContext(Qt::WindowShortcut);
    // Ctrl+R toggles the button itself, so starting and stopping go through
    // on_pushButtonRecordTemp_toggled just as a click does.
    connect(m_recordShortcut, &QShortcut::activated, ui->pushButtonRecordTemp, &QPushButton::toggle);
    connect(ui->graphicsViewGraphMain, &TarnGraphWidget::signalViewDragged, this, &TemperatureDlg::slotViewDragged);
}

TemperatureDlg::~TemperatureDlg()
{
    // An open record is completed, without a stop message.
    closeRecord();
}

TarnGraphWidget *TemperatureDlg::graph() const
{
    return ui->graphicsViewGraphMain;
}

void TemperatureDlg::log(const QString &text, bool error)
{
    if (m_session)
        m_session->log(text, error);
}

void TemperatureDlg::addGraphSeries(const QString &name, bool visible)
{
    TarnGraphWidget *graph = ui->graphicsViewGraphMain;
    // A refused series gets no list row, which keeps row r paired with series index r - 1.
    if (!graph->addSeries(name))
        return;
    auto *item = new QListWidgetItem(name);
    item->setTextAlignment(Qt::AlignCenter);
    // The list already holds the deselect row and the earlier series, so count() - 1 is the new
    // series' index: the first series, with count() 1, takes colour 0.
    QColor colour = graph->seriesColors().value(ui->listWidgetSeries->count() - 1);
    colour.setAlpha(kSeriesTextAlpha);
    item->setForeground(colour);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    ui->listWidgetSeries->addItem(item);
    // Setting the state shows or hides the series through itemChanged.
    item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
}

void TemperatureDlg::addValue(int index, double value)
{
    m_record.addValue(index, value);
    ui->graphicsViewGraphMain->appendValue(index, value);
}

void TemperatureDlg::endSample()
{
    writeRecordLine();
    ui->graphicsViewGraphMain->nextX();
    if (ui->checkBoxFollow->isChecked())
        ui->graphicsViewGraphMain->followNewest();
}

void TemperatureDlg::on_listWidgetSeries_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    if (!current)
        return;
    if (ui->listWidgetSeries->row(current) == 0)
        ui->graphicsViewGraphMain->deselectAll();
    else
        ui->graphicsViewGraphMain->selectSeries(current->text());
}

void TemperatureDlg::on_listWidgetSeries_itemChanged(QListWidgetItem *item)
{
    ui->graphicsViewGraphMain->setSeriesVisible(item->text(), item->checkState() == Qt::Checked);
}

void TemperatureDlg::setAllChecked(Qt::CheckState state)
{
    for (int row = 1; row < ui->listWidgetSeries->count(); ++row)
        ui->listWidgetSeries->item(row)->setCheckState(state);
}

void TemperatureDlg::on_pushButtonSelectAll_clicked()
{
    setAllChecked(Qt::Checked);
}

void TemperatureDlg::on_pushButtonDeselectAll_clicked()
{
    setAllChecked(Qt::Unchecked);
}

void TemperatureDlg::on_checkBoxAutoYRange_toggled(bool checked)
{
    ui->graphicsViewGraphMain->setAutoYRange(checked);
}

void TemperatureDlg::on_spinBoxXRangeFull_valueChanged(int value)
{
    ui->graphicsViewGraphMain->setXRangeFull(value);
    // The view can be no wider than the full range and is reset to all of it. setValue reaches
    // on_spinBoxXRangeView_valueChanged when the value changes.
    ui->spinBoxXRangeView->setRange(kRangeMin, value);
    ui->spinBoxXRangeView->setValue(value);
}

void TemperatureDlg::on_spinBoxXRangeView_valueChanged(int value)
{
    int offset = 0;
    int count = 0;
    // Only the offset is used, so the window keeps its start and takes the new width.
    ui->graphicsViewGraphMain->getXRangeView(&offset, &count);
    ui->graphicsViewGraphMain->setXRangeView(offset, value);
    if (ui->checkBoxFollow->isChecked())
        ui->graphicsViewGraphMain->followNewest();
}

void TemperatureDlg::on_checkBoxFollow_toggled(bool checked)
{
    if (checked)
        ui->graphicsViewGraphMain->followNewest();
}

void TemperatureDlg::slotViewDragged()
{
    // The operator looks at older samples: stop pulling the view away.
    ui->checkBoxFollow->setChecked(false);
}

void TemperatureDlg::on_pushButtonCapture_clicked()
{
    QWidget *viewport = ui->graphicsViewGraphMain->viewport();
    QPixmap pixmap(viewport->size());
    // Only the chart's viewport is rendered, with its background and children, so the clipboard
    // gets the graph without the controls around it.
    viewport->render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QApplication::clipboard()->setPixmap(pixmap);
    log(QStringLiteral("Capture Graph to Clipboard"), false);
}

void TemperatureDlg::on_pushButtonRecordTemp_toggled(bool checked)
{
    QPushButton *button = ui->pushButtonRecordTemp;
    if (checked) {
        const QDateTime now = QDateTime::currentDateTime();
        const QString folder = m_session ? m_session->saveFolder() : QString();
        const QString name = now.toString(QLatin1String(kRecordNameFormat)) + QLatin1String(kRecordExtension);
        m_recordFileName = name;
        log(QStringLiteral("Record Temperature Start - ") + name, false);
        button->setText(button->text().replace(tr("Start"), tr("Stop")));
        // Without a folder the name alone would land in the file system's
        // root; a folder that is gone is said plainly.
        if (folder.trimmed().isEmpty()) {
            failRecord(name, QStringLiteral("no save folder"));
            return;
        }
        if (!QFileInfo(folder).isDir()) {
            failRecord(QDir::toNativeSeparators(folder + QLatin1Char('/') + name),
                       QStringLiteral("the save folder does not exist"));
            return;
        }
        openRecord(folder + QLatin1Char('/') + name);
        // After a failed open the record stays closed; path() still holds the attempted file and
        // errorString() the open error.
        if (!m_record.isOpen())
            failRecord(QDir::toNativeSeparators(m_record.path()), m_record.errorString());
    } else {
        // The failure may have happened with its queued checkRecord not yet run; the stop then
        // ends in the red failure message instead of a stop message.
        if (m_record.isOpen() && m_record.failed()) {
            // It had failed before the stop: that is what happened to it.
            failRecord(m_recordFileName, m_record.errorString());
            return;
        }
        // A record already ended by a failure is no longer open, so no stop is logged, and the
        // label swap below finds no Stop left to replace.
        if (m_record.isOpen()) {
            log(QStringLiteral("Record Temperature Stop - ") + m_recordFileName, false);
            closeRecord();
        }
        button->setText(button->text().replace(tr("Stop"), tr("Start")));
    }
}

void TemperatureDlg::failRecord(const QString &what, const QString &why)
{
    // Nothing is being recorded (any more): say so in red and put the button back.
    closeRecord();
    log(QStringLiteral("Record Temperature Failed - %1 (%2)").arg(what, why), true);
    QPushButton *button = ui->pushButtonRecordTemp;
    {
        // The blocker keeps setChecked(false) from re-entering on_pushButtonRecordTemp_toggled,
        // which is why the label is put back here.
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
    button->setText(button->text().replace(tr("Stop"), tr("Start")));
}

void TemperatureDlg::openRecord(const QString &path)
{
    closeRecord();
    QVector<int> columns;
    QStringList names;
    // The columns are the series checked at start. With rows 1 and 3 checked they are {0, 2}, the
    // same indexes addValue receives.
    for (int row = 1; row < ui->listWidgetSeries->count(); ++row) {
        const QListWidgetItem *item = ui->listWidgetSeries->item(row);
        if (item->checkState() == Qt::Checked) {
            columns.append(row - 1);
            names.append(item->text());
        }
    }
    m_record.open(path, columns, names);
}

void TemperatureDlg::closeRecord()
{
    m_record.close();
}

void TemperatureDlg::writeRecordLine()
{
    if (!m_record.isOpen())
        return;
    // Checking right after the write catches a failure that writeLine sets itself, such as the
    // disk falling too far behind, which the observer is not told of.
    m_record.writeLine(QDateTime::currentDateTime());
    checkRecord();
}

void TemperatureDlg::checkRecord()
{
    // The queued call can arrive after the record was closed or a new one opened; only an open
    // record that has failed is ended.
    if (m_record.isOpen() && m_record.failed())
        failRecord(m_recordFileName, m_record.errorString());
}
