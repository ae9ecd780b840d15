#pragma once

#include "RoiCommandSink.h"
#include "RoiModel.h"

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSignalMapper>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QSpinBox;
class CameraSession;
class TarnImageDisplay;
class TarnImageDisplay;
struct OverDraw_Rect;
struct OverDraw_Text;

namespace Ui {
class ROIDlg;
}

// Non-modal editor of the camera's ten measurement areas and three masks. It
// shows a still copy of the live picture; the current row is edited on it as
// the picture's selection rectangle, every other enabled row is drawn as a
// translucent rectangle with its name. The table's cell widgets show the rows
// of a RoiModel, which owns the values, the sync rules and the command
// sequences; commands go out through the main window's wrapper and helpers.
class ROIDlg : public QDialog, private RoiCommandSink
{
    Q_OBJECT

public:
    // Table columns; the header of a column is its name without "col_" and
    // without underscores.
    enum COLIdx {
        col_,
        col_S,
        col_ID,
        col__,
        col_XPos,
        col_YPos,
        col_Width,
        col_Height,
        col___,
        col_Left,
        col_Top,
        col_Right,
        col_Bottom,
        col____,
        col_Condition,
        col_Temperature,
        col_Colormap,
        col_Apply,
        col_____,
        __colcnt
    };
    Q_ENUM(COLIdx)

    // Built hidden by the main window while it is built (the frame size is
    // known by then); loads the rows from "Sorvik.ini". Commands go through
    // the camera session (none without one).
    ROIDlg(QWidget *parent, CameraSession *session);
    // The display whose stored picture the still copy is taken from.
    void setSourceDisplay(TarnImageDisplay *display);
    // Saves the rows to "Sorvik.ini".
    ~ROIDlg() override;

    // Loads a whole row, as the camera's read-back reports it (masks pass
    // condition -1, temperature 0, colormap -1, which leave those fields
    // alone). The table changes at once; the picture follows at the next
    // showing, or at once when the row's enable state changed.
    void setRow(int row, bool enabled, int left, int top, int right, int bottom, int condition,
                float temperature, int colormap);

    // Shows the dialog with a new still copy of the main window's picture and
    // redraws every row: the main window's ROI button and Refresh.
    void showWithStillCopy();

    // Copies one 8-bit frame (rows packed) into the picture.
    void setImage(const unsigned char *data, int width, int height, int channels = 3);

    const RoiModel &model() const { return m_model; }
    QRect rowRect(int row) const { return m_model.rowRect(row); }

public slots:
    void slotCheckChanged(int row);

signals:
    // The operator applied rows: what was sent is now the camera's (the
    // alarm desk takes the areas' conditions and thresholds from here).
    void rowsApplied();

private slots:
    void on_pushButtonRefresh_clicked();
    void on_pushButtonApply_clicked();
    void slotPixelInfo(QPoint pt, unsigned int uColor);
    void slotSelRect(QRect rect);
    void slotSelChanged(int row);
    void slotXChanged(int row);
    void slotYChanged(int row);
    void slotWChanged(int row);
    void slotHChanged(int row);
    void slotLeftChanged(int row);
    void slotTopChanged(int row);
    void slotRightChanged(int row);
    void slotBottomChanged(int row);
    void slotApplyClicked(int row);
    void slotCellClicked(int row, int column);
    void slotCellDoubleClicked(int row, int column);

private:
    // RoiCommandSink: the model's commands through the main window.
    void sendField(unsigned short cmd, int row, RoiField field, unsigned short param) override;
    void sendEnableWord(unsigned short cmd, unsigned short word) override;

    void addRow(const QString &name, const QColor &colour);
    void loadRoiSettings();
    void saveRoiSettings();
    void applyAll();

    // Table cells of a row.
    QRadioButton *selButton(int row) const;
    QCheckBox *enableBox(int row) const;
    QSpinBox *spinBox(int row, COLIdx column) const;
    QComboBox *comboBox(int row, COLIdx column) const;
    QDoubleSpinBox *temperatureBox(int row) const;
    QColor rowColor(int row) const;
    QString rowName(int row) const;
    // The condition's word in the row's list, after its code.
    static QString conditionWord(AreaCondition condition);
    // Shows the model's values of a row in its cell widgets (no signals).
    void showRowValues(int row);

    // Geometry edits by the operator (focus guard), then the row's redraw.
    bool editedByOperator(int row, COLIdx column) const;
    void afterGeometryEdit(int row);

    // Drawing on the picture, in the pixels of the still copy it shows.
    QSize shownPictureSize() const;
    QRect toDisplayRect(const QRect &camera) const;
    QRect toCameraRect(const QRect &display) const;
    void showAsSelection(int row);
    void showAsOverlay(int row);
    void placeLabel(int row, const QRect &r);
    void leaveSelection();
    void updateInfoText();
    void selectRow(int row);

    Ui::ROIDlg *ui;
    CameraSession *m_session;
    TarnImageDisplay *m_source = nullptr;
    RoiModel m_model;

    int currentRow = -1;
    QPoint pixelPos;
    unsigned int pixelColor = 0;
    QRect lastSelRect;
    // The selection rectangle the current row already matches: the one the
    // program put on the picture or the operator's last one. The picture
    // keeps reporting its selection while it repaints; only a new rectangle
    // may move the row.
    QRect appliedSelRect;
    std::array<OverDraw_Rect *, RoiModel::RowCount> rectOverlays{};
    std::array<OverDraw_Text *, RoiModel::RowCount> labelOverlays{};

    QSignalMapper selMapper;
    QSignalMapper checkMapper;
    QSignalMapper xMapper;
    QSignalMapper yMapper;
    QSignalMapper wMapper;
    QSignalMapper hMapper;
    QSignalMapper leftMapper;
    QSignalMapper topMapper;
    QSignalMapper rightMapper;
    QSignalMapper bottomMapper;
    QSignalMapper applyMapper;
};
