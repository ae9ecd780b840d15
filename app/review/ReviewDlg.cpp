/*
 * Builds the Review window around a ReviewDecoder and a ReviewPlayer: openClip hands the path to
 * the decoder, and onLoaded gives the player the picture and track times and sets up the slider,
 * chart and area overlays. Every move (slider, step keys, chart click, play timer) goes through
 * seek, which asks the decoder for one picture. onDecoded shows whatever picture arrives, moves
 * the slider and chart cursor to it and rewrites the texts. m_requested is the last picture asked
 * for and m_shown the last one shown; they differ while a decode is under way.
 */
#include "ReviewDlg.h"
#include "ui_ReviewDlg.h"

#include "CameraAreas.h"
#include "GraphTemperatures.h"
#include "ReviewChart.h"
#include "RoiGeometry.h"
#include "TarnImageDisplay.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QPainter>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcReview, "sorvik.review")

namespace {

// How often playing looks whether the next picture's time has come.
constexpr int PlayTickMs = 10;
const QColor AreaColour(Qt::white);   // as the camera draws its areas
const QColor AlarmColour(255, 48, 48);

} // namespace

ReviewDlg::ReviewDlg(QWidget *parent)
    : QWidget(parent, Qt::Window),
      ui(new Ui::ReviewDlg),
      m_decoder(std::make_unique<ReviewDecoder>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->reviewDisplay->setFitMode(TarnImageDisplay::FIT_WHOLE, false);
    ui->reviewDisplay->enableMouseZoom(true);
    ui->reviewDisplay->enableMouseTranslate(true);
    ui->chartTemperatures->hide();
    ui->sliderPosition->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(ui->pushButtonPlay), static_cast<QWidget *>(ui->pushButtonStep),
                       static_cast<QWidget *>(ui->pushButtonStepBack)})
        w->setEnabled(false);

    // The decoder was created in this thread but emits from its own, so these connections are
    // queued and both slots run in the window's thread.
    connect(m_decoder.get(), &ReviewDecoder::loaded, this, &ReviewDlg::onLoaded);
    connect(m_decoder.get(), &ReviewDecoder::decoded, this, &ReviewDlg::onDecoded);
    connect(ui->chartTemperatures, &ReviewChart::clickedAtX, this,
            [this](double x) { seek(m_player.frameForChartX(x)); });
    m_playTimer.setInterval(PlayTickMs);
    connect(&m_playTimer, &QTimer::timeout, this, &ReviewDlg::playTick);

    // Space clicks the Play button rather than calling the slot, so the button's state and text
    // follow the keyboard too.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, ui->pushButtonPlay, &QPushButton::click);
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    connect(right, &QShortcut::activated, this, &ReviewDlg::on_pushButtonStep_clicked);
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    connect(left, &QShortcut::activated, this, &ReviewDlg::on_pushButtonStepBack_clicked);
}

ReviewDlg::~ReviewDlg()
{
    // The decoder's thread ends before anything it reports to.
    m_decoder.reset();
    delete ui;
}

TarnImageDisplay *ReviewDlg::display() const
{
    return ui->reviewDisplay;
}

ReviewChart *ReviewDlg::chart() const
{
    return ui->chartTemperatures;
}

bool ReviewDlg::isPlaying() const
{
    return m_playTimer.isActive();
}

void ReviewDlg::openClip(const QString &path)
{
    m_path = path;
    setWindowTitle(tr("Review - %1").arg(QFileInfo(path).fileName()));
    ui->labelInfo->setText(tr("Opening %1 ...").arg(QFileInfo(path).fileName()));
    m_decoder->open(path);
}

void ReviewDlg::onLoaded(const ReviewDecoder::Clip &clip)
{
    // On failure the controls stay disabled and m_loaded is left as it was.
    if (!clip.ok) {
        ui->labelInfo->setText(tr("The file cannot be played: %1").arg(clip.error));
        qCDebug(lcReview) << "cannot open" << clip.path << clip.error;
        emit clipLoaded(false);
        return;
    }
    m_loaded = true;
    m_player.setFrames(clip.frameSeconds);
    m_pictureSize = clip.size;
    m_track = clip.track;
    // Without a track the player gets no line times, so nearestLine returns -1 and chartX returns
    // 0.
    QVector<double> lineTimes;
    if (m_track) {
        for (const auto &s : qAsConst(m_track->samples))
            lineTimes << s.seconds;
    }
    m_player.setTrack(lineTimes);

    {
        // Blocked so resetting the slider asks for no picture; the one request for the new clip
        // comes from seek(0) at the end. A clip of 250 pictures gives a range of 0 to 249, an
        // empty one 0 to 0.
        const QSignalBlocker quiet(ui->sliderPosition);
        ui->sliderPosition->setRange(0, std::max(0, m_player.frameCount() - 1));
        ui->sliderPosition->setValue(0);
    }
    ui->sliderPosition->setEnabled(true);
    for (QWidget *w : {static_cast<QWidget *>(ui->pushButtonPlay), static_cast<QWidget *>(ui->pushButtonStep),
                       static_cast<QWidget *>(ui->pushButtonStepBack)})
        w->setEnabled(true);

    // Only a track with samples gets the chart and area overlays; the other cases just say why
    // there is none.
    if (m_track && !m_track->samples.isEmpty()) {
        showTrack();
        createAreaOverlays();
        ui->labelInfo->clear();
    } else if (!clip.trackError.isEmpty()) {
        ui->labelInfo->setText(tr("The temperature track cannot be read: %1").arg(clip.trackError));
    } else if (m_track) {
        ui->labelInfo->setText(tr("The temperature track beside this file holds no status frame."));
    } else {
        ui->labelInfo->setText(tr("No temperature track beside this recording."));
    }
    emit clipLoaded(true);
    seek(0);
}

void ReviewDlg::showTrack()
{
    using namespace GraphTemperature;
    const QStringList names = graphTemperatureNames();
    QVector<QVector<float>> lines;
    lines.reserve(m_track->samples.size());
    for (const auto &s : qAsConst(m_track->samples))
        lines << QVector<float>(s.values.begin(), s.values.end());
    // The frame's extremes and centre, and for each area of the clip the
    // value its alarm watches (both when it watches none).
    QStringList shown = {names.at(Centre), names.at(FrameMin), names.at(FrameMax)};
    for (const auto &area : qAsConst(m_track->header.areas)) {
        // Area numbers outside 0 to kAreaCount - 1 have no series and are skipped.
        if (area.area < 0 || area.area >= kAreaCount)
            continue;
        // Under shows only the area's minimum and Over only its maximum; any other condition shows
        // both. An area 2 set to Over adds area 2's maximum.
        const AreaCondition condition = areaCondition(area.condition);
        if (condition != AreaCondition::Under)
            shown << names.at(areaMax(area.area));
        if (condition != AreaCondition::Over)
            shown << names.at(areaMin(area.area));
    }
    ui->chartTemperatures->setSamples(names, lines, shown);
    ui->chartTemperatures->setTitle(tr("Temperatures (degrees) by status frame"));
    ui->chartTemperatures->show();
}

void ReviewDlg::createAreaOverlays()
{
    // One rectangle and one label per header area, in header order and with none skipped, so index
    // i in m_areaRects, m_areaLabels and header.areas names the same area; updateAreaOverlays and
    // drawAreaLabels rely on this. Each rectangle is converted from the track's frame to the
    // decoded picture's size.
    for (const auto &area : qAsConst(m_track->header.areas)) {
        const QRect r = toDisplayRect(area.rect, m_track->header.frame, m_pictureSize);
        m_areaRects << ui->reviewDisplay->addOverDraw_Rect(r, AreaColour, Qt::transparent,
                                                           TarnImageDisplay::POS_IMAGE);
        m_areaLabels << QStringLiteral("Area%1").arg(area.area);
    }
}

void ReviewDlg::updateAreaOverlays(int line)
{
    if (!m_track || line < 0 || line >= m_track->samples.size())
        return;
    const quint16 alarms = m_track->samples.at(line).alarms;
    for (int i = 0; i < m_areaRects.size(); ++i) {
        const int area = m_track->header.areas.at(i).area;
        // Bit n of a sample's alarms is area n: alarms of 0x0005 put areas 0 and 2 in alarm. An
        // area outside 0 to 15 never shows as in alarm.
        const bool alarm = area >= 0 && area < 16 && (alarms >> area) & 1;
        m_areaRects[i]->lineColor = alarm ? AlarmColour : AreaColour;
        m_areaLabels[i] = alarm ? tr("Area%1 ALARM").arg(area) : QStringLiteral("Area%1").arg(area);
    }
    ui->reviewDisplay->update();
}

void ReviewDlg::drawAreaLabels(QImage &picture) const
{
    // The names go into the picture itself rather than over it as text
    // overlays: text drawn on the display's OpenGL surface leaves a glyph
    // cache in the shared font engine that Qt Charts' text measuring keeps
    // alive past the application, and its release then crashes the
    // program at exit.
    QPainter painter(&picture);
    QFont font = painter.font();
    // A picture 480 pixels high gets 12-pixel text; below 360 pixels the size stays at 9.
    font.setPixelSize(std::max(9, picture.height() / 40));
    painter.setFont(font);
    for (int i = 0; i < m_areaRects.size(); ++i) {
        const QRect textRect(m_areaRects[i]->rect.topLeft() + QPoint(3, 3),
                             painter.fontMetrics().size(0, m_areaLabels[i]) + QSize(2, 0));
        // A black copy one pixel down and to the right is drawn first, so the coloured name stays
        // readable on bright pixels.
        painter.setPen(Qt::black);
        painter.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, m_areaLabels[i]);
        painter.setPen(m_areaRects[i]->lineColor);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, m_areaLabels[i]);
    }
}

void ReviewDlg::seek(int frame)
{
    if (!m_loaded || m_player.frameCount() == 0)
        return;
    frame = std::clamp(frame, 0, m_player.frameCount() - 1);
    // Compared with the last request, not the picture shown, so repeated ticks or slider moves to
    // a picture still being decoded ask for nothing more; -1 clamps to 0 and frameCount to the
    // last picture.
    if (frame == m_requested)
        return;
    m_requested = frame;
    m_decoder->request(frame);
}

void ReviewDlg::onDecoded(int index, const QImage &image)
{
    // A failed picture leaves the old one on screen. m_requested falls back to m_shown so that
    // seek does not swallow a second request for the same index, unless a newer request is already
    // under way.
    if (image.isNull()) {
        ui->labelInfo->setText(tr("Picture %1 cannot be decoded.").arg(index + 1));
        if (index == m_requested)
            m_requested = m_shown;
        return;
    }
    // Each decoded picture is shown even when a newer one has been asked for, so dragging the
    // slider shows pictures along the way.
    m_shown = index;
    {
        const QSignalBlocker quiet(ui->sliderPosition);
        ui->sliderPosition->setValue(index);
    }
    const double seconds = m_player.frameSeconds(index);
    // Drawing the labels into this copy detaches it and leaves the decoder's image as it was.
    QImage picture = image;
    if (m_track && !m_track->samples.isEmpty()) {
        ui->chartTemperatures->setCursorX(m_player.chartX(seconds));
        updateAreaOverlays(m_player.nearestLine(seconds));
        if (!m_areaRects.isEmpty())
            drawAreaLabels(picture);
    }
    // The display takes rows of exactly width * 3 bytes.
    const int w = picture.width();
    const int h = picture.height();
    // QImage pads each row to a multiple of four bytes: 640 pixels make 1920 bytes and pass
    // straight through, while 641 make 1923 bytes stored in 1924, so those rows are packed first.
    if (picture.bytesPerLine() == w * 3) {
        ui->reviewDisplay->image().setImgBuf(picture.constBits(), w, h, 3, false);
    } else {
        QByteArray packed(w * h * 3, Qt::Uninitialized);
        for (int y = 0; y < h; ++y)
            std::copy_n(picture.constScanLine(y), w * 3, packed.data() + y * w * 3);
        ui->reviewDisplay->image().setImgBuf(reinterpret_cast<const unsigned char *>(packed.constData()), w, h, 3,
                                             false);
    }
    updateTexts();
    emit frameShown(index);
}

void ReviewDlg::updateTexts()
{
    const double seconds = m_player.frameSeconds(m_shown);
    // Times count from the first picture: with pictures from 12.5 s to 42.5 s and 20.0 s shown,
    // the label reads 7.500 s of 30.000 s.
    const QString position = tr("%1 s of %2 s, picture %3 of %4")
                                 .arg(seconds - m_player.firstSeconds(), 0, 'f', 3)
                                 .arg(m_player.lastSeconds() - m_player.firstSeconds(), 0, 'f', 3)
                                 .arg(m_shown + 1)
                                 .arg(m_player.frameCount());
    ui->labelPosition->setText(position);
    ui->labelPosition->setAccessibleName((isPlaying() ? tr("Playing") : tr("Paused")) + QStringLiteral(", ")
                                         + position);

    if (!m_track || m_track->samples.isEmpty())
        return;
    // The values and alarms come from the track line nearest in time to the shown picture.
    const int line = m_player.nearestLine(seconds);
    const AlarmTrackFile::Sample &s = m_track->samples.at(line);
    QStringList alarms;
    for (int area = 0; area < kAreaCount; ++area) {
        if ((s.alarms >> area) & 1)
            alarms << QStringLiteral("Area%1").arg(area);
    }
    QString text = tr("Centre %1, frame min %2, max %3 (degrees)")
                       .arg(double(s.values[GraphTemperature::Centre]), 0, 'f', 1)
                       .arg(double(s.values[GraphTemperature::FrameMin]), 0, 'f', 1)
                       .arg(double(s.values[GraphTemperature::FrameMax]), 0, 'f', 1);
    text += QStringLiteral(" - ");
    text += alarms.isEmpty() ? tr("no area in alarm") : tr("ALARM: %1").arg(alarms.join(QStringLiteral(", ")));
    ui->labelInfo->setText(text);
}

void ReviewDlg::on_pushButtonPlay_toggled(bool checked)
{
    if (!checked) {
        stopPlaying();
        return;
    }
    if (!m_loaded) {
        const QSignalBlocker quiet(ui->pushButtonPlay);
        ui->pushButtonPlay->setChecked(false);
        return;
    }
    // From the start again once at the end.
    m_playStart = (m_shown < 0 || m_shown >= m_player.frameCount() - 1) ? 0 : m_shown;
    // The clock starts here with the timer; playTick adds its elapsed time to the start picture's
    // time stamp. An m_shown of -1 also starts at picture 0.
    m_playClock.start();
    m_playTimer.start();
    ui->pushButtonPlay->setText(tr("Pause"));
    seek(m_playStart);
    updateTexts();
}

void ReviewDlg::stopPlaying()
{
    m_playTimer.stop();
    {
        const QSignalBlocker quiet(ui->pushButtonPlay);
        ui->pushButtonPlay->setChecked(false);
    }
    ui->pushButtonPlay->setText(tr("Play"));
    updateTexts();
}

void ReviewDlg::playTick()
{
    // Starting at 0.00 s with pictures every 0.04 s, 0.10 s later frameAt gives picture 2. If
    // decoding falls behind, the pictures in between are skipped, not queued.
    const int frame = m_player.playedFrame(m_playStart, double(m_playClock.elapsed()) / 1000.0);
    seek(frame);
    // Stops only once the last picture has really been shown, so it appears before the button
    // returns to Play.
    if (frame >= m_player.frameCount() - 1 && m_shown == frame)
        stopPlaying();
}

void ReviewDlg::on_pushButtonStep_clicked()
{
    if (isPlaying())
        stopPlaying();
    // Counting from the larger of shown and requested lets repeated presses step on past a picture
    // still being decoded; with neither set, -1 + 1 gives picture 0.
    seek(std::max(m_shown, m_requested) + 1);
}

void ReviewDlg::on_pushButtonStepBack_clicked()
{
    if (isPlaying())
        stopPlaying();
    // With no request made yet, m_shown stands in for it; seek clamps a result of -1 to picture 0.
    seek(std::min(m_shown, m_requested >= 0 ? m_requested : m_shown) - 1);
}

void ReviewDlg::on_sliderPosition_valueChanged(int value)
{
    // Only user moves reach here, because the window sets the slider's value with its signals
    // blocked.
    seek(value);
}
