/*
 * Edits a fixed set of region rows, areas first and then masks, in a table whose cell widgets
 * write into m_model, and draws every enabled row over a still copy of the main display's picture.
 * An operator's edit runs in two steps: a lambda stores the widget's value in the model, then a
 * QSignalMapper calls a slot with the row so derived fields are recomputed and the row is redrawn.
 * Values set by the program go through showRowValues under signal blockers. The current row is
 * drawn as the display's selection, which the operator can drag; the others are drawn as
 * translucent overlays. Rows are loaded from the settings file at construction and saved at
 * destruction, and sent to the camera through the session.
 */
#include "ROIDlg.h"
#include "ui_ROIDlg.h"

#include "DarkStyle.h"
#include "FrameSize.h"
#include "RoiGeometry.h"
#include "CameraSession.h"
#include "CommandParams.h"
#include "SettingsFileGuard.h"
#include "ShownPicture.h"
#include "TarnImageDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidgetItem>

// All warnings and debug output here go to this category, so they can be switched on by its name.
Q_LOGGING_CATEGORY(lcRoi, "sorvik.roi")

namespace {

// The colour handed to the display every time the selection is switched off.
const QColor SelectionOffColour(255, 0, 0);
const int LabelPointSize = 9;
// Out of 255, so the picture stays visible through a row's fill.
const int OverlayFillAlpha = 32;

// Colour of each row on the picture and in the table's first column.
const QColor RowColours[RoiModel::RowCount] = {
    {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {255, 0, 255},
    {0, 255, 255}, {127, 0, 0},   {0, 127, 0},   {0, 0, 127},   {127, 127, 0},
    {127, 0, 127}, {0, 127, 127}, {127, 127, 127},
};

// -1 means "keep the header's default"; the constructor sets only positive widths.
int columnWidth(ROIDlg::COLIdx column)
{
    switch (column) {
    case ROIDlg::col_:
    case ROIDlg::col_S:
        return 20;
    case ROIDlg::col_ID:
        return 80;
    case ROIDlg::col__:
    case ROIDlg::col___:
    case ROIDlg::col____:
    case ROIDlg::col_____:
        return 10;
    case ROIDlg::col_XPos:
    case ROIDlg::col_YPos:
    case ROIDlg::col_Width:
    case ROIDlg::col_Height:
    case ROIDlg::col_Left:
    case ROIDlg::col_Top:
    case ROIDlg::col_Right:
    case ROIDlg::col_Bottom:
        return 60;
    case ROIDlg::col_Colormap:
        return 150;
    default:
        return -1; // the header's default
    }
}

// Any column not listed maps to Colormap, so callers pass only geometry, condition, temperature or
// colormap columns.
RoiField fieldOf(ROIDlg::COLIdx column)
{
    switch (column) {
    case ROIDlg::col_XPos: return RoiField::X;
    case ROIDlg::col_YPos: return RoiField::Y;
    case ROIDlg::col_Width: return RoiField::Width;
    case ROIDlg::col_Height: return RoiField::Height;
    case ROIDlg::col_Left: return RoiField::Left;
    case ROIDlg::col_Top: return RoiField::Top;
    case ROIDlg::col_Right: return RoiField::Right;
    case ROIDlg::col_Bottom: return RoiField::Bottom;
    case ROIDlg::col_Condition: return RoiField::Condition;
    case ROIDlg::col_Temperature: return RoiField::Temperature;
    default: return RoiField::Colormap;
    }
}

// The inverse of fieldOf; the return after the switch is reached only for a value outside the
// enum.
ROIDlg::COLIdx columnOf(RoiField field)
{
    switch (field) {
    case RoiField::X: return ROIDlg::col_XPos;
    case RoiField::Y: return ROIDlg::col_YPos;
    case RoiField::Width: return ROIDlg::col_Width;
    case RoiField::Height: return ROIDlg::col_Height;
    case RoiField::Left: return ROIDlg::col_Left;
    case RoiField::Top: return ROIDlg::col_Top;
    case RoiField::Right: return ROIDlg::col_Right;
    case RoiField::Bottom: return ROIDlg::col_Bottom;
    case RoiField::Condition: return ROIDlg::col_Condition;
    case RoiField::Temperature: return ROIDlg::col_Temperature;
    case RoiField::Colormap: return ROIDlg::col_Colormap;
    }
    return ROIDlg::col_;
}

// The order matters: addRow pairs the i-th column with the i-th mapper (x, y, w, h, left, top,
// right, bottom).
constexpr ROIDlg::COLIdx GeometryColumns[] = {
    ROIDlg::col_XPos, ROIDlg::col_YPos,  ROIDlg::col_Width, ROIDlg::col_Height,
    ROIDlg::col_Left, ROIDlg::col_Top, ROIDlg::col_Right, ROIDlg::col_Bottom,
};

} // namespace

// The order of steps matters: the rows are built holding the model's defaults, the mappers are
// connected, and the settings are loaded last, so the loaded values reach the widgets and each
// enabled row gets drawn.
ROIDlg::ROIDlg(QWidget *parent, CameraSession *session)
    : QDialog(parent), ui(new Ui::ROIDlg), m_session(session), m_model(realWidth, realHeight)
{
    ui->setupUi(this);
    setWindowTitle(tr("ROI Set"));
    setStyleSheet(darkStyleSheet());

    ui->roiDisplay->setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    ui->roiDisplay->enableMouseZoom(false);
    ui->roiDisplay->enableMouseTranslate(false);
    ui->roiDisplay->setSelMode(TarnImageDisplay::SEL_NONE, SelectionOffColour);

    QTableWidget *table = ui->tableWidgetROI;
    table->setColumnCount(__colcnt);
    // Headers come from the enum's key names, so renaming a COLIdx value renames its column.
    const QMetaEnum columns = QMetaEnum::fromType<COLIdx>();
    QStringList headers;
    for (int c = 0; c < __colcnt; ++c) {
        // "col_XPos" -> "XPos", "col___" -> "".
        const QString word = QString::fromLatin1(columns.valueToKey(c)).mid(4);
        headers << tr(qPrintable(word)).remove(QLatin1Char('_'));
    }
    table->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < __colcnt; ++c) {
        const int width = columnWidth(static_cast<COLIdx>(c));
        if (width > 0)
            table->setColumnWidth(c, width);
    }

    // Table row i is model row i, because addRow takes the next free table row.
    for (int row = 0; row < RoiModel::RowCount; ++row)
        addRow(rowName(row), RowColours[row]);

    // Each mapper delivers the row index given by setMapping in addRow.
    connect(&selMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotSelChanged);
    connect(&checkMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotCheckChanged);
    connect(&xMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotXChanged);
    connect(&yMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotYChanged);
    connect(&wMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotWChanged);
    connect(&hMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotHChanged);
    connect(&leftMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotLeftChanged);
    connect(&topMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotTopChanged);
    connect(&rightMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotRightChanged);
    connect(&bottomMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotBottomChanged);
    connect(&applyMapper, &QSignalMapper::mappedInt, this, &ROIDlg::slotApplyClicked);

    connect(ui->roiDisplay, &TarnImageDisplay::signalPixelInfo, this, &ROIDlg::slotPixelInfo);
    connect(ui->roiDisplay, &TarnImageDisplay::signalSelRect, this, &ROIDlg::slotSelRect);
    connect(table, &QTableWidget::cellClicked, this, &ROIDlg::slotCellClicked);
    connect(table, &QTableWidget::cellDoubleClicked, this, &ROIDlg::slotCellDoubleClicked);

    loadRoiSettings();
}

// The model is saved while the widgets still exist, then the UI is deleted.
ROIDlg::~ROIDlg()
{
    saveRoiSettings();
    delete ui;
}

// Areas keep their row number; masks are counted again from zero, so row kAreaCount is "Mask0".
QString ROIDlg::rowName(int row) const
{
    return RoiModel::isArea(row) ? tr("Area%1").arg(row) : tr("Mask%1").arg(row - kAreaCount);
}

// Every column gets an item, even under a cell widget, so that column col_ can carry the row's
// colour for rowColor.
void ROIDlg::addRow(const QString &name, const QColor &colour)
{
    QTableWidget *table = ui->tableWidgetROI;
    const int row = table->rowCount();
    table->insertRow(row);
    for (int c = 0; c < __colcnt; ++c)
        table->setItem(row, c, new QTableWidgetItem);
    table->item(row, col_)->setBackground(colour);

    auto *sel = new QRadioButton;
    table->setCellWidget(row, col_S, sel);
    // A click on the radio button reaches slotSelChanged with this row.
    connect(sel, &QRadioButton::clicked, &selMapper, qOverload<>(&QSignalMapper::map));
    selMapper.setMapping(sel, row);

    // Each cell widget first hands its value to the model (connected first,
    // so it runs first); the mappers then run the editor's reaction.
    auto *enable = new QCheckBox(name);
    table->setCellWidget(row, col_ID, enable);
    connect(enable, &QCheckBox::toggled, this, [this, row](bool on) { m_model.setEnabled(row, on); });
    connect(enable, &QCheckBox::toggled, &checkMapper, qOverload<>(&QSignalMapper::map));
    checkMapper.setMapping(enable, row);

    QSignalMapper *mappers[] = {&xMapper,    &yMapper,   &wMapper,     &hMapper,
                                &leftMapper, &topMapper, &rightMapper, &bottomMapper};
    // Eight steps, one for each entry of GeometryColumns and of mappers.
    for (int i = 0; i < 8; ++i) {
        const COLIdx column = GeometryColumns[i];
        const RoiField field = fieldOf(column);
        auto *spin = new QSpinBox;
        spin->setAlignment(Qt::AlignCenter);
        spin->setSingleStep(1);
        // The upper bound is raised to the minimum when needed, so the range is never inverted.
        spin->setRange(m_model.minimum(field), qMax(m_model.minimum(field), m_model.maximum(field)));
        // The value is set before the connections are made, so this start value reaches neither
        // the model nor a slot.
        spin->setValue(m_model.value(row, field));
        table->setCellWidget(row, column, spin);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                [this, row, field](int v) { m_model.setValue(row, field, v); });
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), mappers[i],
                qOverload<>(&QSignalMapper::map));
        mappers[i]->setMapping(spin, row);
    }

    if (RoiModel::isArea(row)) {
        auto *condition = new QComboBox;
        // Item i is the camera's condition code i, shown as "1:Over".
        for (int code = 0; code < kAreaConditionCount; ++code)
            condition->addItem(QStringLiteral("%1:").arg(code) + conditionWord(areaCondition(code)));
        condition->setCurrentIndex(0);
        table->setCellWidget(row, col_Condition, condition);
        // QComboBox reports -1 when it has no current item; that index is not stored. Condition,
        // temperature and colormap have no mapper, so changing them only updates the model.
        connect(condition, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, row](int i) {
            if (i >= 0)
                m_model.setValue(row, RoiField::Condition, i);
        });

        auto *temperature = new QDoubleSpinBox;
        temperature->setAlignment(Qt::AlignCenter);
        temperature->setDecimals(RoiModel::TemperatureDecimals);
        temperature->setRange(RoiModel::TemperatureMin, RoiModel::TemperatureMax);
        temperature->setSingleStep(0.1);
        temperature->setValue(m_model.temperature(row));
        table->setCellWidget(row, col_Temperature, temperature);
        connect(temperature, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, row](double v) { m_model.setTemperature(row, v); });

        auto *colormap = new QComboBox;
        colormap->addItems({tr("0:Gray"), tr("1:Rainbow"), tr("2:Iron"), tr("3:Jet"), tr("4:Thermal"),
                            tr("5:BlueOrangeICB"), tr("6:Smart"), tr("7:Cool"), tr("8:GrayRainbow"),
                            tr("9:GrayJet"), tr("10:GrayIron")});
        colormap->setCurrentIndex(0);
        table->setCellWidget(row, col_Colormap, colormap);
        connect(colormap, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, row](int i) {
            if (i >= 0)
                m_model.setValue(row, RoiField::Colormap, i);
        });
    }

    auto *apply = new QPushButton(tr("Apply"));
    // Enter in a spin box must not press a row's Apply (a dialog presses its
    // default button on Enter, and push buttons become default by themselves).
    apply->setAutoDefault(false);
    table->setCellWidget(row, col_Apply, apply);
    connect(apply, &QPushButton::clicked, &applyMapper, qOverload<>(&QSignalMapper::map));
    applyMapper.setMapping(apply, row);
}

// Returns an empty string for a value outside the three known conditions.
QString ROIDlg::conditionWord(AreaCondition condition)
{
    switch (condition) {
    case AreaCondition::None:
        return tr("None");
    case AreaCondition::Over:
        return tr("Over");
    case AreaCondition::Under:
        return tr("Under");
    }
    return QString();
}

// These lookups return null when the cell holds no widget of that type; mask rows, for instance,
// have no combo boxes or temperature box.
QRadioButton *ROIDlg::selButton(int row) const
{
    return qobject_cast<QRadioButton *>(ui->tableWidgetROI->cellWidget(row, col_S));
}

QCheckBox *ROIDlg::enableBox(int row) const
{
    return qobject_cast<QCheckBox *>(ui->tableWidgetROI->cellWidget(row, col_ID));
}

QSpinBox *ROIDlg::spinBox(int row, COLIdx column) const
{
    return qobject_cast<QSpinBox *>(ui->tableWidgetROI->cellWidget(row, column));
}

QComboBox *ROIDlg::comboBox(int row, COLIdx column) const
{
    return qobject_cast<QComboBox *>(ui->tableWidgetROI->cellWidget(row, column));
}

QDoubleSpinBox *ROIDlg::temperatureBox(int row) const
{
    return qobject_cast<QDoubleSpinBox *>(ui->tableWidgetROI->cellWidget(row, col_Temperature));
}

// Read back from the background of column col_, set in addRow; gives an invalid colour when the
// row has no item.
QColor ROIDlg::rowColor(int row) const
{
    const QTableWidgetItem *item = ui->tableWidgetROI->item(row, col_);
    return item ? item->background().color() : QColor();
}

// Rows outside the model are ignored. Each widget is compared with the model before it is set, so
// only widgets that differ are touched.
void ROIDlg::showRowValues(int row)
{
    if (!RoiModel::isValidRow(row))
        return;
    // Values the program sets start no chain of updates; only the operator's
    // edits do. Unchanged cells are left alone so an edit in progress keeps
    // its cursor.
    if (QCheckBox *box = enableBox(row); box && box->isChecked() != m_model.isEnabled(row)) {
        const QSignalBlocker block(box);
        box->setChecked(m_model.isEnabled(row));
    }
    for (COLIdx column : GeometryColumns) {
        QSpinBox *spin = spinBox(row, column);
        const int v = m_model.value(row, fieldOf(column));
        if (spin && spin->value() != v) {
            const QSignalBlocker block(spin);
            spin->setValue(v);
        }
    }
    // Mask rows have only the enable box and the geometry spin boxes.
    if (!RoiModel::isArea(row))
        return;
    for (COLIdx column : {col_Condition, col_Colormap}) {
        QComboBox *combo = comboBox(row, column);
        const int i = m_model.value(row, fieldOf(column));
        if (combo && combo->currentIndex() != i) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(i);
        }
    }
    if (QDoubleSpinBox *t = temperatureBox(row); t && t->value() != m_model.temperature(row)) {
        const QSignalBlocker block(t);
        t->setValue(m_model.temperature(row));
    }
}

// Invalid rows are ignored, and nothing is sent to the camera here.
void ROIDlg::setRow(int row, bool enabled, int left, int top, int right, int bottom, int condition,
                    float temperature, int colormap)
{
    if (!RoiModel::isValidRow(row))
        return;
    // The old state is kept because showRowValues blocks the check box's signal, so a change of
    // enable state must be redrawn by hand.
    const bool wasEnabled = m_model.isEnabled(row);
    m_model.setRow(row, enabled, left, top, right, bottom, condition, temperature, colormap);
    showRowValues(row);
    // Toggling the enable box redraws the row; it does so with the new edges.
    if (wasEnabled != m_model.isEnabled(row))
        slotCheckChanged(row);
}

// Two passes: every row's values first, then the drawing, which reads the model's rectangles.
void ROIDlg::loadRoiSettings()
{
    QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
    m_model.load(settings);
    for (int row = 0; row < RoiModel::RowCount; ++row)
        showRowValues(row);
    for (int row = 0; row < RoiModel::RowCount; ++row)
        slotCheckChanged(row);
}

void ROIDlg::saveRoiSettings()
{
    QSettings settings(QString::fromLatin1(kSettingsFileName), QSettings::IniFormat);
    m_model.save(settings);
}

void ROIDlg::setSourceDisplay(TarnImageDisplay *display)
{
    m_source = display;
}

// Without a session, the command is logged as not sent and dropped.
void ROIDlg::sendField(unsigned short cmd, int row, RoiField field, unsigned short param)
{
    if (!m_session) {
        qCWarning(lcRoi) << "no camera session: command" << Qt::hex << cmd << param << "not sent";
        return;
    }
    // The parameter is read from the cell widget, which shows exactly the
    // model's value. Results are not checked: the session logs every failure.
    switch (field) {
    case RoiField::Temperature:
        // The temperature is passed with the factor 100.0 to doubleSpinParam; the other fields are
        // sent as whole numbers.
        m_session->sendCmd(cmd, doubleSpinParam(temperatureBox(row)->value(), 100.0));
        break;
    case RoiField::Condition:
    case RoiField::Colormap: {
        const QComboBox *combo = comboBox(row, columnOf(field));
        // Condition and colormap are sent as the combo's index, which addItem order makes equal to
        // the code.
        m_session->sendChoice(cmd, combo->currentIndex(), 0, QStringLiteral("row %1").arg(row));
        break;
    }
    default:
        m_session->sendCmd(cmd, spinParam(spinBox(row, columnOf(field))->value()));
        break;
    }
}

void ROIDlg::sendEnableWord(unsigned short cmd, unsigned short word)
{
    if (!m_session) {
        qCWarning(lcRoi) << "no camera session: command" << Qt::hex << cmd << word << "not sent";
        return;
    }
    m_session->sendCmd(cmd, word);
}

// Gives the whole set to the model with the dialog as its sender, then emits rowsApplied once.
void ROIDlg::applyAll()
{
    m_model.applyAll(*this);
    emit rowsApplied();
}

void ROIDlg::setImage(const unsigned char *data, int width, int height, int channels)
{
    ui->roiDisplay->image().setImgBuf(data, width, height, channels, false);
}

// The dialog is shown before the copy. Without a source display, only the rows are redrawn.
void ROIDlg::showWithStillCopy()
{
    show();
    TarnImageDisplay *source = m_source;
    if (source) {
        // The main display's image lock, then its control's buffer lock (the
        // video thread stores frames under the latter); the copy is taken
        // before either is released.
        source->imageLock();
        TarnImageControl &control = source->image();
        // The picture as the main display shows it (a live frame enlarged to
        // twice its size). A frame that is not 8-bit grey, RGB or RGBA is not
        // copied: reading it as such would misread its buffer.
        const ShownPicture copy = ShownPicture::of(control);
        if (!copy.isNull())
            setImage(copy.bytes(), copy.width(), copy.height(), copy.channels());
        source->imageUnlock();
        if (copy.isNull())
            qCWarning(lcRoi) << "main picture not copied:" << control.getImgWidth() << "x" << control.getImgHeight()
                             << control.getImgChannel() << "channels," << control.getImgByte() << "bytes a sample";
    }
    // Every row is redrawn, because toDisplayRect depends on the size of the picture just copied.
    for (int row = 0; row < RoiModel::RowCount; ++row)
        slotCheckChanged(row);
}

void ROIDlg::on_pushButtonRefresh_clicked()
{
    showWithStillCopy();
}

void ROIDlg::on_pushButtonApply_clicked()
{
    applyAll();
}

void ROIDlg::slotApplyClicked(int row)
{
    m_model.applyRow(row, *this);
    emit rowsApplied();
}

QSize ROIDlg::shownPictureSize() const
{
    // The still copy, not the size last handed to the main display: before
    // the first frame the main display holds a picture of its own size while
    // the global display size still says 1280 x 720, and a still copy is as
    // old as the last ROI or Refresh click anyway. Until a copy is taken the
    // global size is the best guess.
    TarnImageControl &shown = ui->roiDisplay->image();
    const QSize size(shown.getImgWidth(), shown.getImgHeight());
    // An empty or zero-sized still picture falls back to the global display size.
    if (size.width() > 0 && size.height() > 0)
        return size;
    return QSize(displayWidth, displayHeight);
}

QRect ROIDlg::toDisplayRect(const QRect &camera) const
{
    return ::toDisplayRect(camera, QSize(realWidth, realHeight), shownPictureSize());
}

QRect ROIDlg::toCameraRect(const QRect &display) const
{
    return ::toCameraRect(display, QSize(realWidth, realHeight), shownPictureSize());
}

// Clearing appliedSelRect makes the next rectangle the display reports count as new.
void ROIDlg::leaveSelection()
{
    ui->roiDisplay->setSelMode(TarnImageDisplay::SEL_NONE, SelectionOffColour);
    appliedSelRect = QRect();
}

// The row's overlay rectangle is erased so it is not drawn under the selection, but its label is
// kept and moved. appliedSelRect records exactly what was handed to setSel, so slotSelRect can
// recognise that rectangle when the display reports it back.
void ROIDlg::showAsSelection(int row)
{
    const QColor colour = rowColor(row);
    ui->roiDisplay->setSelMode(TarnImageDisplay::SEL_RECT, colour);
    if (OverDraw_Rect *&overlay = rectOverlays[static_cast<size_t>(row)]) {
        ui->roiDisplay->eraseOverDraw(overlay);
        overlay = nullptr;
    }
    const QRect r = toDisplayRect(m_model.rowRect(row));
    appliedSelRect = (r.width() > 1 && r.height() > 1) ? r : QRect(-1, -1, -1, -1);
    ui->roiDisplay->setSel(appliedSelRect);
    placeLabel(row, r);
    ui->roiDisplay->update();
}

// The overlay is created once per row and later only moved, so repeated redraws do not stack
// rectangles.
void ROIDlg::showAsOverlay(int row)
{
    const QColor colour = rowColor(row);
    QColor fill = colour;
    fill.setAlpha(OverlayFillAlpha);
    const QRect r = toDisplayRect(m_model.rowRect(row));
    OverDraw_Rect *&overlay = rectOverlays[static_cast<size_t>(row)];
    if (overlay)
        overlay->rect = r;
    else
        overlay = ui->roiDisplay->addOverDraw_Rect(r, colour, fill, TarnImageDisplay::POS_IMAGE);
    placeLabel(row, r);
    ui->roiDisplay->update();
}

// The label's text is fixed when it is created, from the check box or rowName; later calls only
// move it to the rectangle's centre.
void ROIDlg::placeLabel(int row, const QRect &r)
{
    const QPointF centre(r.center());
    OverDraw_Text *&label = labelOverlays[static_cast<size_t>(row)];
    if (label) {
        label->pos = centre;
        return;
    }
    const QCheckBox *box = enableBox(row);
    label = ui->roiDisplay->addOverDraw_Text(box ? box->text() : rowName(row), centre, LabelPointSize,
                                             Qt::AlignCenter, rowColor(row),
                                             TarnImageDisplay::POS_IMAGE);
}

// An enabled row is drawn as the selection when it is the current row, otherwise as an overlay. A
// disabled row loses both overlays, and its pointers are set to null so a later enable creates
// them again.
void ROIDlg::slotCheckChanged(int row)
{
    if (!RoiModel::isValidRow(row))
        return;
    if (m_model.isEnabled(row)) {
        if (row == currentRow)
            showAsSelection(row);
        else
            showAsOverlay(row);
        return;
    }
    if (row == currentRow)
        leaveSelection();
    for (OverDraw *item : {static_cast<OverDraw *>(rectOverlays[static_cast<size_t>(row)]),
                           static_cast<OverDraw *>(labelOverlays[static_cast<size_t>(row)])})
        if (item)
            ui->roiDisplay->eraseOverDraw(item);
    rectOverlays[static_cast<size_t>(row)] = nullptr;
    labelOverlays[static_cast<size_t>(row)] = nullptr;
    ui->roiDisplay->update();
}

// The new row is drawn first; the previous one goes back to an overlay only when it differs, so
// reselecting a row keeps it as the selection. An invalid or disabled row switches the selection
// off.
void ROIDlg::selectRow(int row)
{
    qCDebug(lcRoi) << "slotSelChanged" << row;
    const int previous = currentRow;
    currentRow = row;
    if (RoiModel::isValidRow(row) && m_model.isEnabled(row))
        showAsSelection(row);
    else
        leaveSelection();
    if (RoiModel::isValidRow(previous) && previous != row && m_model.isEnabled(previous))
        showAsOverlay(previous);
}

void ROIDlg::slotSelChanged(int row)
{
    selectRow(row);
}

void ROIDlg::slotCellClicked(int row, int /*column*/)
{
    // Checked without clicked(), so the row's radio button and the others
    // (all children of the table's viewport) stay mutually exclusive.
    if (QRadioButton *sel = selButton(row))
        sel->setChecked(true);
    selectRow(row);
}

// toggle() also fires the box's connections, which update the model and call slotCheckChanged; the
// extra call finds the overlays already in place or already gone.
void ROIDlg::slotCellDoubleClicked(int row, int /*column*/)
{
    if (QCheckBox *box = enableBox(row))
        box->toggle();
    slotCheckChanged(row);
}

// Only a spin box with keyboard focus counts as the operator's edit; values set by the program
// leave the row alone.
bool ROIDlg::editedByOperator(int row, COLIdx column) const
{
    const QSpinBox *spin = spinBox(row, column);
    return spin && spin->hasFocus();
}

// The model's recomputed fields are shown first (under blockers, so no edit loops back), then an
// enabled row is redrawn in its place.
void ROIDlg::afterGeometryEdit(int row)
{
    showRowValues(row);
    if (!RoiModel::isValidRow(row) || !m_model.isEnabled(row))
        return;
    if (row == currentRow)
        showAsSelection(row);
    else
        showAsOverlay(row);
}

// Position edits (X, Y) call syncEdgesFromPos, size edits call syncEdgesFromSize, and edge edits
// call syncSizeFromEdges.
void ROIDlg::slotXChanged(int row)
{
    if (!editedByOperator(row, col_XPos))
        return;
    m_model.syncEdgesFromPos(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotYChanged(int row)
{
    if (!editedByOperator(row, col_YPos))
        return;
    m_model.syncEdgesFromPos(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotWChanged(int row)
{
    if (!editedByOperator(row, col_Width))
        return;
    m_model.syncEdgesFromSize(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotHChanged(int row)
{
    if (!editedByOperator(row, col_Height))
        return;
    m_model.syncEdgesFromSize(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotLeftChanged(int row)
{
    if (!editedByOperator(row, col_Left))
        return;
    m_model.syncSizeFromEdges(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotTopChanged(int row)
{
    if (!editedByOperator(row, col_Top))
        return;
    m_model.syncSizeFromEdges(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotRightChanged(int row)
{
    if (!editedByOperator(row, col_Right))
        return;
    m_model.syncSizeFromEdges(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotBottomChanged(int row)
{
    if (!editedByOperator(row, col_Bottom))
        return;
    m_model.syncSizeFromEdges(row);
    afterGeometryEdit(row);
}

void ROIDlg::slotSelRect(QRect rect)
{
    // Stored even when no row can take it, so the info line always shows the display's last
    // selection.
    lastSelRect = rect;
    updateInfoText();
    // The picture reports its selection up to 100 ms late; a row disabled in
    // the meantime takes neither the rectangle nor a label.
    if (!RoiModel::isValidRow(currentRow) || !m_model.isEnabled(currentRow))
        return;
    // The picture reports the selection the program put there as well as the
    // operator's, again at every repaint. Only a new rectangle moves the row:
    // converting the program's rectangle back at a ratio that is not whole
    // could shift the row by a pixel, and a repeated old one would undo the
    // camera's read-back of the row.
    if (rect != appliedSelRect) {
        appliedSelRect = rect;
        m_model.setRowFromRect(currentRow, toCameraRect(rect));
        showRowValues(currentRow);
    }
    // The label follows every reported rectangle, new or repeated.
    placeLabel(currentRow, rect);
}

// Stores the pointer position and colour for updateInfoText.
void ROIDlg::slotPixelInfo(QPoint pt, unsigned int uColor)
{
    pixelPos = pt;
    pixelColor = uColor;
    updateInfoText();
}

// The pointer is converted to camera pixels, for example camera width 160 and shown width 320 give
// kx 0.5, so x 101 becomes 50 after truncation. The colour is split into bits 16-23, 8-15 and 0-7.
// The selection is shown in picture coordinates, not converted.
void ROIDlg::updateInfoText()
{
    const QSize shown = shownPictureSize();
    const int dw = shown.width(), dh = shown.height();
    const double kx = dw > 0 ? double(realWidth) / dw : 1.0;
    const double ky = dh > 0 ? double(realHeight) / dh : 1.0;
    const QString pt = QStringLiteral("Pt : [%1,%2] - [%3,%4,%5]")
                           .arg(static_cast<int>(pixelPos.x() * kx), 4)
                           .arg(static_cast<int>(pixelPos.y() * ky), 4)
                           .arg((pixelColor >> 16) & 0xFF, 3)
                           .arg((pixelColor >> 8) & 0xFF, 3)
                           .arg(pixelColor & 0xFF, 3);
    const QString sel = QStringLiteral("Sel [%1,%2] ~ [%3,%4]")
                            .arg(lastSelRect.left(), 4)
                            .arg(lastSelRect.top(), 4)
                            .arg(lastSelRect.right(), 4)
                            .arg(lastSelRect.bottom(), 4);
    ui->lineEditInfo->setText(pt + QStringLiteral(" / ") + sel);
}
