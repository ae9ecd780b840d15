// The Review window on a real clip and its temperature track, under a
// display: it opens with the first picture, a click on the chart shows the
// picture nearest to the time under the click and puts the cursor there,
// stepping and the slider move a picture at a time, playing runs to the end,
// the clip's areas turn red with "ALARM" while their bit is set, and a
// recording without a track plays without the chart.
#include "AlarmTrackFile.h"
#include "ReviewChart.h"
#include "ReviewDlg.h"
#include "TarnImageDisplay.h"
#include "TestClip.h"
#include "TimeStamp.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class DisplayPeek : public TarnImageDisplay
{
public:
    static const QVector<OverDraw *> &overlays(TarnImageDisplay *d) { return d->*(&DisplayPeek::imageOverlays); }
};

// The number the display's stored picture carries.
int shownNumber(TarnImageDisplay *display)
{
    TarnImageControl &image = display->image();
    const int w = image.getImgWidth();
    const int h = image.getImgHeight();
    if (w < 16 || h < 16 || image.getImgChannel() != 3)
        return -1;
    uint64_t n = 0;
    if (!TimeStamp::read(static_cast<const uint8_t *>(image.getImgBuf()), w, h, w * 3, n))
        return -1;
    return int(n);
}

// Status frames 1/20 s apart from 0.01 s on, 60 of them (3 s); area 3
// alarming on lines 20 ... 29 (1.01 ... 1.46 s); the centre temperature is
// the line number.
constexpr int Lines = 60;
double lineSeconds(int line)
{
    return 0.01 + line * 0.05;
}

bool writeTrack(const QString &path)
{
    AlarmTrackFile::Header header;
    header.frame = QSize(160, 120);   // the camera's pixels: the clip is twice that
    AlarmTrackFile::Area area;
    area.area = 3;
    area.rect = QRect(QPoint(40, 40), QPoint(99, 79));
    area.condition = 1;
    area.threshold = 50.0;
    header.areas << area;
    QByteArray text = AlarmTrackFile::headerText(header);
    for (int line = 0; line < Lines; ++line) {
        AlarmTrackFile::Sample s;
        s.seconds = lineSeconds(line);
        s.clockMs = 1773453784000 + qint64(line) * 50;
        s.values.fill(20.0f);
        s.values[0] = float(line);
        s.values[13] = (line >= 20 && line < 30) ? 60.0f : 30.0f;   // area 3 max
        s.alarms = (line >= 20 && line < 30) ? 1u << 3 : 0u;
        text += AlarmTrackFile::sampleLine(s);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

class TestReviewDlg : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString clip;        // with a track
    QString recording;   // without

    OverDraw_Rect *areaRect(ReviewDlg &dlg) const
    {
        for (OverDraw *item : DisplayPeek::overlays(dlg.display()))
            if (auto *r = dynamic_cast<OverDraw_Rect *>(item))
                return r;
        return nullptr;
    }

    // Opens a window on `path` and waits for its first picture.
    void open(ReviewDlg &dlg, const QString &path)
    {
        QSignalSpy loaded(&dlg, &ReviewDlg::clipLoaded);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.openClip(path);
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.first().first().toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.shownFrame(), 0, 10000);
    }

    void showAndCheck(ReviewDlg &dlg, int frame)
    {
        QTRY_COMPARE_WITH_TIMEOUT(dlg.shownFrame(), frame, 10000);
        QCOMPARE(shownNumber(dlg.display()), frame);
        QCOMPARE(dlg.findChild<QSlider *>("sliderPosition")->value(), frame);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = dir.filePath("ALARM_260314_020304_area3.mp4");
        recording = dir.filePath("SRVK_260314_020304_000.mp4");
        TestClip::Options options;   // 90 pictures (3 s), 30 a second
        options.size = QSize(320, 240);
        QString error;
        if (!TestClip::make(clip, options, &error) || !QFile::copy(clip, recording))
            QSKIP(qPrintable("no test clip: " + error));
        QVERIFY(writeTrack(dir.filePath("ALARM_260314_020304_area3.tsv")));
    }

    void opensWithTheFirstPictureAndTheChart()
    {
        ReviewDlg dlg;
        open(dlg, clip);
        QCOMPARE(shownNumber(dlg.display()), 0);
        QVERIFY(dlg.hasTrack());
        QVERIFY(dlg.chart()->isVisible());
        QCOMPARE(dlg.chart()->sampleCount(), Lines);
        QCOMPARE(dlg.player().frameCount(), 90);
        QVERIFY(dlg.windowTitle().contains("ALARM_260314_020304_area3.mp4"));
        // The cursor sits at the first picture's time (0 s, before the first line).
        QCOMPARE(dlg.chart()->cursorX(), 0.0);
        // The area drawn where the camera's pixels put it in the picture (twice).
        OverDraw_Rect *rect = areaRect(dlg);
        QVERIFY(rect);
        QCOMPARE(rect->rect, QRect(QPoint(80, 80), QPoint(198, 158)));
        QCOMPARE(dlg.areaLabels(), QStringList{"Area3"});
    }

    void clickOnTheChartShowsTheNearestPicture_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("frame");   // nearest picture to the line's time (pictures 1/30 s apart)
        QTest::newRow("line 6 (0.31 s)") << 6 << 9;      // 0.300 is 0.010 away, 0.333 is 0.023
        QTest::newRow("line 25 (1.26 s)") << 25 << 38;   // 1.2667 is 0.0067 away
        QTest::newRow("line 59 (2.96 s)") << 59 << 89;   // the last picture, 2.9667
        QTest::newRow("line 0 (0.01 s)") << 0 << 0;
    }

    void clickOnTheChartShowsTheNearestPicture()
    {
        QFETCH(int, line);
        QFETCH(int, frame);
        ReviewDlg dlg;
        open(dlg, clip);
        ReviewChart *chart = dlg.chart();
        const QPoint at = chart->viewPositionOfX(line);
        QVERIFY(chart->viewport()->rect().contains(at));
        QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, at);
        showAndCheck(dlg, frame);
        // The click lands within a pixel of the line, so on its time within
        // a twentieth of the line spacing; the cursor goes to the picture.
        QVERIFY(qAbs(dlg.player().nearestLine(dlg.player().frameSeconds(frame)) - line) <= 1);
        QVERIFY2(qAbs(chart->cursorX() - dlg.player().chartX(dlg.player().frameSeconds(frame))) < 1e-9,
                 qPrintable(QString::number(chart->cursorX())));
        QVERIFY(qAbs(chart->cursorX() - line) < 0.5);
    }

    void stepAndSlider()
    {
        ReviewDlg dlg;
        open(dlg, clip);
        auto *step = dlg.findChild<QPushButton *>("pushButtonStep");
        auto *back = dlg.findChild<QPushButton *>("pushButtonStepBack");
        step->click();
        showAndCheck(dlg, 1);
        step->click();
        showAndCheck(dlg, 2);
        back->click();
        showAndCheck(dlg, 1);
        dlg.findChild<QSlider *>("sliderPosition")->setValue(47);
        showAndCheck(dlg, 47);
        back->click();   // back across the key frame at 45 ... and over it
        showAndCheck(dlg, 46);
        back->click();
        back->click();
        showAndCheck(dlg, 44);
        QVERIFY(dlg.findChild<QLabel *>("labelPosition")->text().contains("picture 45 of 90"));
    }

    void areasShowTheirAlarm()
    {
        ReviewDlg dlg;
        open(dlg, clip);
        // Picture 38 (1.267 s) is nearest to line 25: area 3 in alarm.
        dlg.findChild<QSlider *>("sliderPosition")->setValue(38);
        showAndCheck(dlg, 38);
        QCOMPARE(areaRect(dlg)->lineColor, QColor(255, 48, 48));
        QCOMPARE(dlg.areaLabels(), QStringList{"Area3 ALARM"});
        QVERIFY(dlg.findChild<QLabel *>("labelInfo")->text().contains("ALARM: Area3"));
        // Picture 60 (2.0 s) is nearest to line 40: clear again.
        dlg.findChild<QSlider *>("sliderPosition")->setValue(60);
        showAndCheck(dlg, 60);
        QCOMPARE(areaRect(dlg)->lineColor, QColor(Qt::white));
        QCOMPARE(dlg.areaLabels(), QStringList{"Area3"});
        QVERIFY(dlg.findChild<QLabel *>("labelInfo")->text().contains("no area in alarm"));
    }

    void playsToTheEnd()
    {
        ReviewDlg dlg;
        open(dlg, clip);
        QSignalSpy shown(&dlg, &ReviewDlg::frameShown);
        auto *play = dlg.findChild<QPushButton *>("pushButtonPlay");
        play->click();
        QVERIFY(dlg.isPlaying());
        QCOMPARE(play->text(), QString("Pause"));
        // 3 s of clip; a loaded machine may skip pictures, never go back.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isPlaying(), 30000);
        QCOMPARE(dlg.shownFrame(), 89);
        QCOMPARE(play->text(), QString("Play"));
        QVERIFY(shown.size() > 10);
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i].first().toInt() > shown[i - 1].first().toInt());
    }

    void aRecordingWithoutTrackPlaysWithoutTheChart()
    {
        ReviewDlg dlg;
        open(dlg, recording);
        QVERIFY(!dlg.hasTrack());
        QVERIFY(!dlg.chart()->isVisible());
        QVERIFY(!areaRect(dlg));
        QVERIFY(dlg.findChild<QLabel *>("labelInfo")->text().contains("No temperature track"));
        dlg.findChild<QSlider *>("sliderPosition")->setValue(70);
        showAndCheck(dlg, 70);
    }

    void notAClip()
    {
        const QString path = dir.filePath("notes.mp4");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a video");
        f.close();
        ReviewDlg dlg;
        QSignalSpy loaded(&dlg, &ReviewDlg::clipLoaded);
        dlg.openClip(path);
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.first().first().toBool(), false);
        QVERIFY(dlg.findChild<QLabel *>("labelInfo")->text().startsWith("The file cannot be played"));
        dlg.findChild<QPushButton *>("pushButtonPlay")->click();   // disabled: nothing happens
        QVERIFY(!dlg.isPlaying());
    }
};

QTEST_MAIN(TestReviewDlg)
#include "tst_reviewdlg.moc"
