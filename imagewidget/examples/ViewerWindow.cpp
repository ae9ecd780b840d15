/*
 * Shows one image in a TarnImageDisplay set as the central widget and reports the display's
 * signals in the status bar: the pixel under the cursor, the current rectangle or line selection,
 * and the zoom. Opening a file loads it straight into the display's own image and fits the whole
 * image once. The menus set fit, rotation, mirroring, smoothing and selection mode on the display.
 * Rotation is kept as a running angle in the window, so each rotate action adds to whatever angle
 * was set before.
 */
#include "ViewerWindow.h"

#include "TarnImageDisplay.h"

#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent)
    , display(new TarnImageDisplay(this))
    , pixelLabel(new QLabel(this))
    , selectionLabel(new QLabel(this))
    , zoomLabel(new QLabel(this))
{
    // The two labels added with stretch 1 share the left of the status bar; the zoom label, as a
    // permanent widget, stays at the right and is not covered by temporary messages.
    setCentralWidget(display);
    statusBar()->addWidget(pixelLabel, 1);
    statusBar()->addWidget(selectionLabel, 1);
    statusBar()->addPermanentWidget(zoomLabel);
    connect(display, &TarnImageDisplay::signalPixelInfo, this, &ViewerWindow::slotPixelInfo);
    connect(display, &TarnImageDisplay::signalSelRect, this, &ViewerWindow::slotSelRect);
    connect(display, &TarnImageDisplay::signalSelLine, this, &ViewerWindow::slotSelLine);
    connect(display, &TarnImageDisplay::signalZoom, this, &ViewerWindow::slotZoom);
    buildMenus();
    resize(1024, 768);
}

bool ViewerWindow::openFile(const QString& fileName)
{
    // On failure only the warning is shown; the window title and fit mode are left as they were.
    if (!display->image().load(fileName, nullptr, Qt::AutoColor)) {
        QMessageBox::warning(this, tr("Open image"), tr("Cannot read \"%1\".").arg(fileName));
        return false;
    }
    setWindowTitle(tr("%1 - Tarn image viewer").arg(QFileInfo(fileName).fileName()));
    // The false flag asks for a single fit, as the one-shot View actions do, unlike the "Keep
    // fitting" toggle, which passes true.
    display->setFitMode(TarnImageDisplay::FIT_WHOLE, false);
    return true;
}

void ViewerWindow::slotOpen()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open image"), QString(),
                                                          tr("Images (*.png *.bmp *.jpg *.jpeg *.gif *.pgm *.ppm)"));
    // A cancelled dialog returns an empty name, and then nothing is loaded.
    if (!fileName.isEmpty())
        openFile(fileName);
}

void ViewerWindow::slotPixelInfo(QPoint pt, unsigned int uColor)
{
    const int channels = display->image().getImgChannel();
    QString value;
    // Two-byte or single-channel images show the raw value; otherwise the colour is unpacked as
    // 0xAARRGGBB, so 0x80FF4010 reads "R 255 G 64 B 16", plus " A 128" when there are four
    // channels.
    if (display->image().getImgByte() == 2 || channels == 1)
        value = QString::number(uColor);
    else
        value = QStringLiteral("R %1 G %2 B %3").arg((uColor >> 16) & 0xFF).arg((uColor >> 8) & 0xFF).arg(uColor & 0xFF);
    if (channels == 4)
        value += QStringLiteral(" A %1").arg(uColor >> 24);
    pixelLabel->setText(tr("(%1, %2)  %3").arg(pt.x()).arg(pt.y()).arg(value));
}

void ViewerWindow::slotSelRect(QRect rect)
{
    selectionLabel->setText(tr("Selection (%1, %2) - (%3, %4), %5 x %6")
                                .arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom())
                                .arg(rect.width()).arg(rect.height()));
}

void ViewerWindow::slotSelLine(QPoint ptStart, QPoint ptEnd)
{
    selectionLabel->setText(tr("Line (%1, %2) - (%3, %4)")
                                .arg(ptStart.x()).arg(ptStart.y()).arg(ptEnd.x()).arg(ptEnd.y()));
}

void ViewerWindow::slotZoom(double dZoom)
{
    // dZoom is a scale factor, so 1.5 is shown as "Zoom 150.0 %".
    zoomLabel->setText(tr("Zoom %1 %").arg(dZoom * 100.0, 0, 'f', 1));
}

void ViewerWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), this, &ViewerWindow::slotOpen, QKeySequence::Open);
    file->addSeparator();
    file->addAction(tr("&Quit"), qApp, &QApplication::quit, QKeySequence::Quit);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // Keys 1 to 3 fit once with the flag false; key 4 below is the lasting variant.
    view->addAction(tr("Actual size"), this, [this] { display->setFitMode(TarnImageDisplay::FIT_ACTUAL, false); },
                    QKeySequence(Qt::Key_1));
    view->addAction(tr("Fit whole image"), this, [this] { display->setFitMode(TarnImageDisplay::FIT_WHOLE, false); },
                    QKeySequence(Qt::Key_2));
    view->addAction(tr("Fill window"), this, [this] { display->setFitMode(TarnImageDisplay::FIT_FILL, false); },
                    QKeySequence(Qt::Key_3));
    QAction* keepFit = view->addAction(tr("Keep fitting the whole image"));
    keepFit->setCheckable(true);
    keepFit->setShortcut(QKeySequence(Qt::Key_4));
    // Checking passes FIT_WHOLE with true; unchecking passes FIT_NONE with false.
    connect(keepFit, &QAction::toggled, this, [this](bool on) {
        display->setFitMode(on ? TarnImageDisplay::FIT_WHOLE : TarnImageDisplay::FIT_NONE, on);
    });
    view->addSeparator();
    // The angle is never wrapped: two "Rotate right" and one "Tilt" pass 195, and repeated presses
    // keep growing it.
    view->addAction(tr("Rotate right"), this, [this] { rotation += 90; display->setRotate(rotation); },
                    QKeySequence(Qt::Key_R));
    view->addAction(tr("Rotate left"), this, [this] { rotation -= 90; display->setRotate(rotation); },
                    QKeySequence(Qt::SHIFT + Qt::Key_R));
    view->addAction(tr("Tilt 15 degrees"), this, [this] { rotation += 15; display->setRotate(rotation); },
                    QKeySequence(Qt::Key_T));

    // The group is exclusive, so exactly one mirror entry stays checked, starting with "No
    // mirror".
    auto* mirrorGroup = new QActionGroup(this);
    const struct { const char* text; TarnImageDisplay::MIRRORFLIP mode; Qt::Key key; } mirrors[] = {
        {QT_TR_NOOP("No mirror"), TarnImageDisplay::MF_NONE, Qt::Key_N},
        {QT_TR_NOOP("Mirror"), TarnImageDisplay::MF_MIRROR, Qt::Key_M},
        {QT_TR_NOOP("Flip"), TarnImageDisplay::MF_FLIP, Qt::Key_F},
        {QT_TR_NOOP("Mirror and flip"), TarnImageDisplay::MF_BOTH, Qt::Key_B},
    };
    view->addSeparator();
    for (const auto& m : mirrors) {
        QAction* a = view->addAction(tr(m.text));
        a->setCheckable(true);
        a->setShortcut(QKeySequence(m.key));
        a->setChecked(m.mode == TarnImageDisplay::MF_NONE);
        mirrorGroup->addAction(a);
        // The mode is copied because the lambda outlives the local array that m refers to.
        const TarnImageDisplay::MIRRORFLIP mode = m.mode;
        // triggered fires only for the entry the user picked; toggled would also fire for the
        // entry the group unchecks.
        connect(a, &QAction::triggered, this, [this, mode] { display->setMirrorFlip(mode); });
    }
    view->addSeparator();
    QAction* smooth = view->addAction(tr("Always smooth"));
    smooth->setCheckable(true);
    connect(smooth, &QAction::toggled, this, [this](bool on) {
        display->setInterpolationMode(on ? TarnImageDisplay::INTERP_SMOOTH : TarnImageDisplay::INTERP_AUTO);
    });

    QMenu* select = menuBar()->addMenu(tr("&Selection"));
    auto* selGroup = new QActionGroup(this);
    // QT_TR_NOOP only marks the texts for translation; tr(m.text) translates them when each action
    // is built.
    const struct { const char* text; TarnImageDisplay::SELECT_MODE mode; Qt::Key key; } modes[] = {
        {QT_TR_NOOP("None"), TarnImageDisplay::SEL_NONE, Qt::Key_0},
        {QT_TR_NOOP("Point box"), TarnImageDisplay::SEL_POINT, Qt::Key_P},
        {QT_TR_NOOP("Rectangle"), TarnImageDisplay::SEL_RECT, Qt::Key_E},
        {QT_TR_NOOP("Horizontal line"), TarnImageDisplay::SEL_HLINE, Qt::Key_H},
        {QT_TR_NOOP("Vertical line"), TarnImageDisplay::SEL_VLINE, Qt::Key_V},
        {QT_TR_NOOP("Free line"), TarnImageDisplay::SEL_LINE, Qt::Key_L},
    };
    for (const auto& m : modes) {
        QAction* a = select->addAction(tr(m.text));
        a->setCheckable(true);
        a->setShortcut(QKeySequence(m.key));
        a->setChecked(m.mode == TarnImageDisplay::SEL_NONE);
        selGroup->addAction(a);
        const TarnImageDisplay::SELECT_MODE mode = m.mode;
        // Every selection mode draws in the same fixed red.
        connect(a, &QAction::triggered, this, [this, mode] { display->setSelMode(mode, QColor(255, 64, 64)); });
    }
    select->addSeparator();
    // A disabled entry serves as a hint on how clicks work in the selection modes.
    select->addAction(tr("Clicks: first starts, second fixes; right click hides"))->setEnabled(false);
}
