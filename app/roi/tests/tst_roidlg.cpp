// The region dialog inside the real main window: what the picture shows for
// the current and the other rows, drawing a rectangle with the mouse, the
// focus guard on the geometry boxes, the info line, the command sequence of a
// row's Apply through the window's wrapper, and saving at destruction.

#include "FrameSize.h"
#include "ROIDlg.h"
#include "SorvikDlg.h"
#include "TarnImageDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// Read access to the display's drawing state (protected for specialised
// displays) through member pointers taken in a derived class.
class DisplayPeek : public TarnImageDisplay
{
public:
    static const QVector<OverDraw *> &overlays(TarnImageDisplay *d)
    {
        return d->*(&DisplayPeek::imageOverlays);
    }
    static SELECT_MODE mode(TarnImageDisplay *d) { return d->*(&DisplayPeek::selMode); }
    static QColor colour(TarnImageDisplay *d) { return d->*(&DisplayPeek::selColor); }
    static QRect rect(TarnImageDisplay *d) { return d->*(&DisplayPeek::selRect); }
    static bool rectVisible(TarnImageDisplay *d) { return d->*(&DisplayPeek::selRectVisible); }
    static QPoint toWidget(TarnImageDisplay *d, QPoint imagePixel)
    {
        const QPointF centre(imagePixel.x() + 0.5, imagePixel.y() + 0.5);
        return (d->*(&DisplayPeek::convPtImage2Widget))(centre, true, true).toPoint();
    }
};

const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);

} // namespace

class TestRoiDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void loadsRowsFromSettings();
    void currentRowIsSelectionOthersAreOverlays();
    void disablingCurrentRowRemovesSelectionAndLabel();
    void drawnRectangleFillsCurrentRow();
    void selectionReportedBackKeepsRow();
    void conversionsUseShownPicture();
    void focusGuard();
    void infoLine();
    void readBackRowUpdatesTable();
    void applyRowSendsThroughWindow();
    void refreshTakesStillCopy();
    void savesOnDestruction();

private:
    QTableWidget *table() const { return dlg->findChild<QTableWidget *>("tableWidgetROI"); }
    QSpinBox *spin(int row, int column) const
    {
        return qobject_cast<QSpinBox *>(table()->cellWidget(row, column));
    }
    QCheckBox *enable(int row) const
    {
        return qobject_cast<QCheckBox *>(table()->cellWidget(row, ROIDlg::col_ID));
    }
    void makeCurrent(int row)
    {
        qobject_cast<QRadioButton *>(table()->cellWidget(row, ROIDlg::col_S))->click();
    }
    OverDraw_Rect *rectOverlay(const QColor &line) const;
    OverDraw_Text *label(const QString &text) const;
    QRect displayRect(int row) const;

    QTemporaryDir dir;
    QString oldCwd;
    SorvikDlg *window = nullptr;
    ROIDlg *dlg = nullptr;
    TarnImageDisplay *display = nullptr;
    std::vector<unsigned char> picture;
};

OverDraw_Rect *TestRoiDlg::rectOverlay(const QColor &line) const
{
    for (OverDraw *item : DisplayPeek::overlays(display))
        if (auto *r = dynamic_cast<OverDraw_Rect *>(item); r && r->lineColor == line)
            return r;
    return nullptr;
}

OverDraw_Text *TestRoiDlg::label(const QString &text) const
{
    for (OverDraw *item : DisplayPeek::overlays(display))
        if (auto *t = dynamic_cast<OverDraw_Text *>(item); t && t->text == text)
            return t;
    return nullptr;
}

QRect TestRoiDlg::displayRect(int row) const
{
    // Camera to display at exactly twice the frame size.
    const QRect c = dlg->rowRect(row);
    return QRect(QPoint(c.left() * 2, c.top() * 2), QPoint(c.right() * 2, c.bottom() * 2));
}

void TestRoiDlg::initTestCase()
{
    QVERIFY(dir.isValid());
    oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        QSettings ini("Sorvik.ini", QSettings::IniFormat);
        ini.setValue("ID0", true);
        ini.setValue("Left0", 10);
        ini.setValue("Top0", 20);
        ini.setValue("Right0", 109);
        ini.setValue("Bottom0", 69);
        ini.setValue("ID1", true);
        ini.setValue("Left1", 300);
        ini.setValue("Top1", 200);
        ini.setValue("Right1", 349);
        ini.setValue("Bottom1", 239);
        ini.setValue("Right2", 700); // clamped to the 640-pixel frame
        ini.setValue("Left2", 10);
        ini.setValue("Temperature2", 41.5);
        ini.setValue("Colormap2", 4);
    }

    realWidth = 640;
    realHeight = 480;
    window = new SorvikDlg;
    dlg = window->findChild<ROIDlg *>(); // the window builds its dialog, hidden
    QVERIFY(dlg);
    QVERIFY(!dlg->isVisible());
    display = dlg->findChild<TarnImageDisplay *>("roiDisplay");
    QVERIFY(display);

    // A still picture at twice the frame size with a known colour around
    // display pixel (101, 51) (the picture is shown at about half size, so
    // the cursor cannot aim at a single pixel).
    displayWidth = 1280;
    displayHeight = 960;
    picture.assign(1280 * 960 * 3, 40);
    for (int y = 48; y < 56; ++y) {
        for (int x = 98; x < 106; ++x) {
            unsigned char *p = &picture[(y * 1280 + x) * 3];
            p[0] = 0x0A;
            p[1] = 0x14;
            p[2] = 0x1E;
        }
    }
    dlg->setImage(picture.data(), 1280, 960);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    for (int row = 0; row < RoiModel::RowCount; ++row)
        dlg->slotCheckChanged(row);
    QTest::qWait(200);
}

void TestRoiDlg::cleanupTestCase()
{
    delete window;
    QDir::setCurrent(oldCwd);
}

void TestRoiDlg::cleanup()
{
    displayWidth = 1280;
    displayHeight = 960;
    if (dlg && (display->image().getImgWidth() != 1280 || display->image().getImgHeight() != 960)) {
        dlg->setImage(picture.data(), 1280, 960);
        for (int row = 0; row < RoiModel::RowCount; ++row)
            dlg->slotCheckChanged(row);
    }
}

// Control link up, no video yet: the global display size still says
// 1280 x 720 while the still copy is another size. Overlays, drawn
// rectangles and the info line go by the picture the dialog shows.
void TestRoiDlg::conversionsUseShownPicture()
{
    displayWidth = 1280;
    displayHeight = 720;
    dlg->setRow(8, true, 100, 100, 199, 149, 0, 35.0f, 0);
    const QColor area8(0, 0, 127);
    QVERIFY(rectOverlay(area8));
    QCOMPARE(rectOverlay(area8)->rect, displayRect(8));   // 1280 x 960: twice the frame

    // A picture of 1280 x 1024 (the main display's own buffer before any frame).
    std::vector<unsigned char> before(1280 * 1024 * 3, 40);
    dlg->setImage(before.data(), 1280, 1024);
    dlg->slotCheckChanged(8);
    QCOMPARE(rectOverlay(area8)->rect, QRect(QPoint(200, 213), QPoint(398, 318)));

    // A rectangle drawn on that picture reaches the row in camera pixels.
    makeCurrent(8);
    QVERIFY(QMetaObject::invokeMethod(dlg, "slotSelRect", Q_ARG(QRect, QRect(QPoint(64, 64), QPoint(639, 511)))));
    QCOMPARE(dlg->rowRect(8), QRect(QPoint(32, 30), QPoint(319, 239)));

    QLineEdit *info = dlg->findChild<QLineEdit *>("lineEditInfo");
    QVERIFY(QMetaObject::invokeMethod(dlg, "slotPixelInfo", Q_ARG(QPoint, QPoint(640, 512)),
                                      Q_ARG(unsigned int, 0u)));
    QVERIFY2(info->text().startsWith("Pt : [ 320, 240]"), qPrintable(info->text()));
    enable(8)->click();
}

void TestRoiDlg::loadsRowsFromSettings()
{
    QCOMPARE(dlg->windowTitle(), QString("ROI Set"));
    QCOMPARE(table()->columnCount(), 19);
    QCOMPARE(table()->rowCount(), 13);
    QCOMPARE(table()->horizontalHeaderItem(ROIDlg::col_XPos)->text(), QString("XPos"));
    QCOMPARE(table()->horizontalHeaderItem(ROIDlg::col___)->text(), QString(""));
    QCOMPARE(enable(0)->text(), QString("Area0"));
    QCOMPARE(enable(12)->text(), QString("Mask2"));
    QCOMPARE(table()->item(1, ROIDlg::col_)->background().color(), Green);
    QVERIFY(!table()->cellWidget(10, ROIDlg::col_Temperature));

    QVERIFY(enable(0)->isChecked());
    QCOMPARE(spin(0, ROIDlg::col_Width)->value(), 100);
    QCOMPARE(spin(2, ROIDlg::col_Right)->value(), 639);
    QCOMPARE(spin(2, ROIDlg::col_Width)->value(), 630);
    QCOMPARE(dlg->model().row(2).temperature, 41.5);

    // Enabled rows are drawn as translucent rectangles with their names.
    OverDraw_Rect *area0 = rectOverlay(Red);
    QVERIFY(area0);
    QCOMPARE(area0->rect, displayRect(0));
    QCOMPARE(area0->fillColor, QColor(255, 0, 0, 32));
    QVERIFY(label("Area0"));
    QVERIFY(!label("Area2")); // disabled: nothing drawn
}

void TestRoiDlg::currentRowIsSelectionOthersAreOverlays()
{
    makeCurrent(0);
    QCOMPARE(DisplayPeek::mode(display), TarnImageDisplay::SEL_RECT);
    QCOMPARE(DisplayPeek::colour(display), Red);
    QCOMPARE(DisplayPeek::rect(display), displayRect(0));
    QVERIFY(!rectOverlay(Red));
    QVERIFY(label("Area0"));

    // Clicking the current row again keeps it a selection.
    makeCurrent(0);
    QCOMPARE(DisplayPeek::mode(display), TarnImageDisplay::SEL_RECT);
    QVERIFY(!rectOverlay(Red));

    makeCurrent(1);
    QCOMPARE(DisplayPeek::mode(display), TarnImageDisplay::SEL_RECT);
    QCOMPARE(DisplayPeek::colour(display), Green);
    QCOMPARE(DisplayPeek::rect(display), displayRect(1));
    QVERIFY(!rectOverlay(Green));
    OverDraw_Rect *area0 = rectOverlay(Red);
    QVERIFY(area0);
    QCOMPARE(area0->rect, displayRect(0));
    QCOMPARE(area0->fillColor.alpha(), 32);
    QCOMPARE(label("Area0")->pos, QPointF(displayRect(0).center()));
    QCOMPARE(label("Area1")->pos, QPointF(displayRect(1).center()));

    // A disabled row as current leaves rectangle selection.
    makeCurrent(2);
    QCOMPARE(DisplayPeek::mode(display), TarnImageDisplay::SEL_NONE);
    QVERIFY(rectOverlay(Green));
    QVERIFY(!label("Area2"));

    // Clicking any cell of a row makes it current as well.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      table()->visualItemRect(table()->item(1, ROIDlg::col_)).center());
    QVERIFY(qobject_cast<QRadioButton *>(table()->cellWidget(1, ROIDlg::col_S))->isChecked());
    QCOMPARE(DisplayPeek::colour(display), Green);
    QVERIFY(!rectOverlay(Green));
}

void TestRoiDlg::disablingCurrentRowRemovesSelectionAndLabel()
{
    makeCurrent(1);
    QVERIFY(label("Area1"));
    enable(1)->click();
    QCOMPARE(DisplayPeek::mode(display), TarnImageDisplay::SEL_NONE);
    QVERIFY(!DisplayPeek::rectVisible(display));
    QVERIFY(!label("Area1"));
    QVERIFY(!rectOverlay(Green));
    QTest::qWait(300); // a late report of the old selection must not bring it back
    QVERIFY(!label("Area1"));

    enable(1)->click();
    QCOMPARE(DisplayPeek::mode(display), TarnImageDisplay::SEL_RECT);
    QCOMPARE(DisplayPeek::rect(display), displayRect(1));
    QVERIFY(label("Area1"));
}

void TestRoiDlg::drawnRectangleFillsCurrentRow()
{
    makeCurrent(1);
    QTest::qWait(100);
    const QPoint from = DisplayPeek::toWidget(display, QPoint(200, 100));
    const QPoint to = DisplayPeek::toWidget(display, QPoint(401, 301));
    QTest::mouseClick(display, Qt::LeftButton, {}, from);
    QTest::qWait(400); // the display takes a click 200 ms after its release
    QTest::mouseClick(display, Qt::LeftButton, {}, to);

    // The row follows the picture's selection, in camera pixels.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(DisplayPeek::rect(display).left() - 200) <= 2, 5000);
    const QRect drawn = DisplayPeek::rect(display);
    QVERIFY2(qAbs(drawn.right() - 401) <= 2 && qAbs(drawn.bottom() - 301) <= 2,
             qPrintable(QString("%1,%2").arg(drawn.right()).arg(drawn.bottom())));
    const QRect camera(QPoint(drawn.left() / 2, drawn.top() / 2),
                       QPoint(drawn.right() / 2, drawn.bottom() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(dlg->rowRect(1), camera, 5000);
    QCOMPARE(spin(1, ROIDlg::col_XPos)->value(), camera.left());
    QCOMPARE(spin(1, ROIDlg::col_Width)->value(), camera.width());
    QCOMPARE(spin(1, ROIDlg::col_Bottom)->value(), camera.bottom());
    QTRY_COMPARE(label("Area1")->pos, QPointF(drawn.center()));
    QVERIFY(dlg->findChild<QLineEdit *>("lineEditInfo")->text().contains(
        QString("Sel [%1,%2]").arg(drawn.left(), 4).arg(drawn.top(), 4)));

    // The camera's read-back of the row is not undone by the picture
    // reporting the drawn rectangle again as it repaints.
    dlg->setRow(1, true, 5, 5, 50, 50, 0, 35.0f, 0);
    QSignalSpy reported(display, &TarnImageDisplay::signalSelRect);
    display->update();
    QTRY_VERIFY_WITH_TIMEOUT(reported.count() > 0, 5000);
    QCOMPARE(reported.last().at(0).toRect(), drawn);
    QCOMPARE(dlg->rowRect(1), QRect(QPoint(5, 5), QPoint(50, 50)));
}

void TestRoiDlg::selectionReportedBackKeepsRow()
{
    // The picture reports the selection the dialog put there, like a drawn
    // one. At a ratio that is not whole (704 / 640) converting it back would
    // move the row: 4 -> 4.4 -> 4 -> 3.6 -> 3.
    std::vector<unsigned char> narrow(704 * 960 * 3, 40);
    dlg->setImage(narrow.data(), 704, 960);
    dlg->setRow(6, true, 4, 10, 40, 50, 0, 35.0f, 0);
    makeCurrent(6);
    QSignalSpy reported(display, &TarnImageDisplay::signalSelRect);
    display->update();
    QTRY_VERIFY_WITH_TIMEOUT(reported.count() > 0, 5000);
    QCOMPARE(reported.last().at(0).toRect(), QRect(QPoint(4, 20), QPoint(44, 100)));
    QCOMPARE(dlg->rowRect(6), QRect(QPoint(4, 10), QPoint(40, 50)));
    enable(6)->click();
}

void TestRoiDlg::focusGuard()
{
    dlg->setRow(4, true, 10, 10, 19, 19, 0, 35.0f, 0);
    QCOMPARE(spin(4, ROIDlg::col_Width)->value(), 10);

    // A value set by the program changes only its own box.
    spin(4, ROIDlg::col_XPos)->setValue(50);
    QCOMPARE(dlg->rowRect(4), QRect(QPoint(10, 10), QPoint(19, 19)));
    spin(4, ROIDlg::col_Left)->setValue(15);
    QCOMPARE(spin(4, ROIDlg::col_XPos)->value(), 50);
    QCOMPARE(spin(4, ROIDlg::col_Width)->value(), 10);

    // The operator's stepping of X moves both edges.
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg));
    QSpinBox *x = spin(4, ROIDlg::col_XPos);
    x->setFocus();
    QTRY_VERIFY(x->hasFocus());
    QTest::keyClick(x, Qt::Key_Up);
    QCOMPARE(x->value(), 51);
    QCOMPARE(dlg->rowRect(4), QRect(QPoint(51, 10), QPoint(55, 19))); // right - left was 4
    QCOMPARE(spin(4, ROIDlg::col_Right)->value(), 55);

    // Typing into Left changes x and width with it.
    QSpinBox *left = spin(4, ROIDlg::col_Left);
    left->setFocus();
    QTRY_VERIFY(left->hasFocus());
    left->selectAll();
    QTest::keyClicks(left, "40");
    QCOMPARE(spin(4, ROIDlg::col_XPos)->value(), 40);
    QCOMPARE(spin(4, ROIDlg::col_Width)->value(), 16);
    QCOMPARE(rectOverlay(QColor(255, 0, 255))->rect, displayRect(4));

    // In a disabled row an edit changes only its own box.
    dlg->setRow(5, false, 10, 10, 19, 19, 0, 35.0f, 0);
    QSpinBox *w = spin(5, ROIDlg::col_Width);
    w->setFocus();
    QTRY_VERIFY(w->hasFocus());
    QTest::keyClick(w, Qt::Key_Up);
    QCOMPARE(w->value(), 11);
    QCOMPARE(spin(5, ROIDlg::col_Right)->value(), 19);
    enable(5)->click(); // enabling draws the old edges
    QCOMPARE(rectOverlay(QColor(0, 255, 255))->rect, displayRect(5));
    QCOMPARE(spin(5, ROIDlg::col_Width)->value(), 11);
}

void TestRoiDlg::infoLine()
{
    QLineEdit *info = dlg->findChild<QLineEdit *>("lineEditInfo");
    QVERIFY(QMetaObject::invokeMethod(dlg, "slotPixelInfo", Q_ARG(QPoint, QPoint(101, 51)),
                                      Q_ARG(unsigned int, 0x0A141Eu)));
    QVERIFY2(info->text().startsWith("Pt : [  50,  25] - [ 10, 20, 30] / Sel ["), qPrintable(info->text()));

    // The same through the picture: the cursor over display pixel (101, 51).
    QVERIFY(QMetaObject::invokeMethod(dlg, "slotPixelInfo", Q_ARG(QPoint, QPoint(0, 0)),
                                      Q_ARG(unsigned int, 0u)));
    const QPoint at = DisplayPeek::toWidget(display, QPoint(101, 51));
    QMouseEvent move(QEvent::MouseMove, at, display->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(display, &move);
    const QRegularExpression shown(R"(^Pt : \[  (49|50|51|52),  (24|25|26|27)\] - \[ 10, 20, 30\] / )");
    QTRY_VERIFY2_WITH_TIMEOUT(shown.match(info->text()).hasMatch(), qPrintable(info->text()), 5000);
}

void TestRoiDlg::readBackRowUpdatesTable()
{
    makeCurrent(0);
    // Masks pass -1 for the alarm fields; areas take them.
    dlg->setRow(11, true, 100, 110, 199, 209, -1, 0.0f, -1);
    QVERIFY(enable(11)->isChecked());
    QCOMPARE(spin(11, ROIDlg::col_Height)->value(), 100);
    QVERIFY(rectOverlay(QColor(0, 127, 127))); // its enable state changed: drawn at once
    QCOMPARE(rectOverlay(QColor(0, 127, 127))->rect, displayRect(11));

    dlg->setRow(3, false, 1, 2, 3, 4, 2, -5.5f, 7);
    QCOMPARE(qobject_cast<QComboBox *>(table()->cellWidget(3, ROIDlg::col_Condition))->currentIndex(), 2);
    QCOMPARE(qobject_cast<QComboBox *>(table()->cellWidget(3, ROIDlg::col_Colormap))->currentIndex(), 7);
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(table()->cellWidget(3, ROIDlg::col_Temperature))->value(), -5.5);
    QCOMPARE(spin(3, ROIDlg::col_Bottom)->value(), 4);
}

void TestRoiDlg::applyRowSendsThroughWindow()
{
    // No camera is connected: every command fails, and the window's wrapper
    // logs it with its code and parameter.
    for (int row = 0; row < RoiModel::RowCount; ++row)
        dlg->setRow(row, row == 0 || row == 2, 0, 0, 0, 0, -1, 0.0f, -1);
    dlg->setRow(2, true, 10, 20, 109, 69, 2, -5.5f, 4);
    QSignalSpy log(window, &SorvikDlg::writeLog);
    qobject_cast<QPushButton *>(table()->cellWidget(2, ROIDlg::col_Apply))->click();

    QStringList sent;
    const QRegularExpression cmd("0x([0-9A-F]{4}) / 0x([0-9A-F]{4})");
    for (const QList<QVariant> &args : log) {
        const QRegularExpressionMatch m = cmd.match(args.at(0).toString());
        if (m.hasMatch())
            sent << m.captured(1) + " " + m.captured(2);
    }
    QCOMPARE(sent, (QStringList{"2340 000A", "2341 0014", "2342 006D", "2343 0045", "2344 FDDA",
                                "2345 0002", "2346 0004", "2310 0005"}));
}

void TestRoiDlg::refreshTakesStillCopy()
{
    TarnImageControl &live = window->mainDisplay()->image();
    std::vector<unsigned char> frame(64 * 48 * 3, 0);
    frame[(10 * 64 + 20) * 3 + 1] = 200;
    live.setImgBuf(frame.data(), 64, 48, 3, false);

    dlg->hide();
    dlg->findChild<QPushButton *>("pushButtonRefresh")->click();
    QVERIFY(dlg->isVisible());
    TarnImageControl &still = display->image();
    QCOMPARE(still.getImgWidth(), 64);
    QCOMPARE(still.getImgHeight(), 48);
    QCOMPARE(still.getColor(20, 10), 0x00C800u);

    // A still copy: the next live frame does not reach it.
    frame[(10 * 64 + 20) * 3 + 1] = 0;
    live.setImgBuf(frame.data(), 64, 48, 3, false);
    QCOMPARE(still.getColor(20, 10), 0x00C800u);
    // The ROI button of the window does the same.
    window->on_pushButtonROI_clicked();
    QCOMPARE(still.getColor(20, 10), 0u);
}

void TestRoiDlg::savesOnDestruction()
{
    dlg->setRow(7, true, 5, 6, 7, 8, 1, 12.25f, 9);
    delete window;
    window = nullptr;
    dlg = nullptr;
    QSettings ini("Sorvik.ini", QSettings::IniFormat);
    QCOMPARE(ini.value("ID7").toBool(), true);
    QCOMPARE(ini.value("Right7").toInt(), 7);
    QCOMPARE(ini.value("Temperature7").toDouble(), 12.25);
    QCOMPARE(ini.value("Colormap7").toInt(), 9);
    QCOMPARE(ini.value("Right2").toInt(), 109);
}

QTEST_MAIN(TestRoiDlg)
#include "tst_roidlg.moc"
