// The temperature graph against the camera simulator: once the Graph is open
// every status frame adds one point per series with the camera's
// temperatures, and a temperature record holds one line per frame with the
// values the camera sent.
#include "CamSimProcess.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"
#include "TarnGraphWidget.h"
#include "TarnLineSeries.h"
#include "TemperatureDlg.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Series and their temperature words in the status record.
struct SeriesField
{
    const char *name;
    // The offset of the temperature word within a status frame, as passed to
    // ConsoleWindow::tenths.
    int offset;
};
// Offsets 38 and 40 (FrameMin and FrameMax) also bound the Y-axis check in statusFramesPlot.
const SeriesField FRAME_SERIES[] = {{"Center", 26}, {"FrameMin", 38}, {"FrameMax", 40}, {"FrameAvg", 42}};

// Returns the first exact match, or nullptr when no item has that name.
QListWidgetItem *seriesItem(QListWidget *list, const QString &name)
{
    const auto items = list->findItems(name, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

} // namespace

class TestE2eGraph : public QObject
{
    Q_OBJECT

private:
    CamSimProcess sim;
    std::unique_ptr<ConsoleWindow> cw;
    ModalAnswerer answerer;
    QTemporaryDir saveDir;

    // Finds the graph dialog among the window's children; it stays null until the Graph button is
    // pressed.
    TemperatureDlg *graphDialog() const { return cw->window()->findChild<TemperatureDlg *>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(saveDir.isValid());
        CAMSIM_START_OR_SKIP(sim);
        cw = std::make_unique<ConsoleWindow>();
        cw->setCamera(sim.address(), sim.controlPort());
        cw->pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        // Waiting for 10 frames makes sure status frames are flowing before any test starts.
        QVERIFY2(cw->waitForFrames(10, 20000), qPrintable(cw->logDump()));
    }

    void cleanupTestCase()
    {
        cw.reset();
    }

    void statusFramesPlot()
    {
        QVERIFY(!graphDialog());   // nothing is fed before the Graph is opened
        cw->button("pushButtonTemperature")->click();
        // The frame count right after the click is the base; every later frame must add exactly
        // one point per series.
        const int opened = cw->frameCount();
        TemperatureDlg *dialog = graphDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(cw->waitForFrames(opened + 40, 30000));

        // One point per frame since opening, each the frame's temperature.
        TarnGraphWidget *graph = dialog->graph();
        for (const SeriesField &field : FRAME_SERIES) {
            TarnLineSeries *series = graph->findSeries(QString::fromLatin1(field.name));
            QVERIFY2(series, field.name);
            const QVector<QPointF> points = series->pointsVector();
            QCOMPARE(points.size(), cw->frameCount() - opened);
            for (int i = 0; i < points.size(); ++i) {
                // Point i belongs to frame opened + i and must equal its temperature within 1e-4.
                const double want = ConsoleWindow::tenths(cw->frames().at(opened + i), field.offset);
                QVERIFY2(qAbs(points.at(i).y() - want) < 1e-4,
                         qPrintable(QStringLiteral("%1 point %2: %3, camera sent %4")
                                        .arg(field.name)
                                        .arg(i)
                                        .arg(points.at(i).y())
                                        .arg(want)));
            }
        }
        // The Y axis follows the data.
        QTRY_VERIFY_WITH_TIMEOUT(graph->axisYValues()->min() <= ConsoleWindow::tenths(cw->frames().last(), 38)
                                     && graph->axisYValues()->max() >= ConsoleWindow::tenths(cw->frames().last(), 40),
                                 10000);
    }

    // Uses the dialog left open by statusFramesPlot, so it needs that test to run first.
    void recordHoldsTheCamerasTemperatures()
    {
        TemperatureDlg *dialog = graphDialog();
        QVERIFY(dialog);
        cw->child<QLineEdit>("lineEditFolder")->setText(saveDir.path());
        auto *list = dialog->findChild<QListWidget *>("listWidgetSeries");
        QVERIFY(list);
        QListWidgetItem *colourBarMax = seriesItem(list, "ColorbarMax");
        QVERIFY(colourBarMax);
        // Checked before recording starts, so ColorbarMax becomes a column, read at offset 86
        // below.
        colourBarMax->setCheckState(Qt::Checked);

        auto *record = dialog->findChild<QPushButton *>("pushButtonRecordTemp");
        QVERIFY(record && record->isCheckable());
        const int logMark = cw->logMark();
        record->click();
        const int started = cw->frameCount();
        const QString prefix = QStringLiteral("Record Temperature Start - ");
        const int at = cw->waitForLogPrefix(prefix, 5000, logMark);
        QVERIFY2(at >= 0, qPrintable(cw->logDump(logMark)));
        const QString name = cw->log().at(at).text.mid(prefix.size());
        // The file name must match SRVK_ followed by six digits, six digits and three digits, then
        // .txt.
        QVERIFY2(QRegularExpression("^SRVK_\\d{6}_\\d{6}_\\d{3}\\.txt$").match(name).hasMatch(), qPrintable(name));
        QVERIFY(record->text().contains("Stop"));

        QVERIFY(cw->waitForFrames(started + 20, 30000));
        // Columns are fixed when the record starts.
        seriesItem(list, "Center")->setCheckState(Qt::Unchecked);
        // Changing the checked series after the start must not change the header.
        seriesItem(list, "AreaMin0")->setCheckState(Qt::Checked);
        QVERIFY(cw->waitForFrames(cw->frameCount() + 20, 30000));

        const int stopMark = cw->logMark();
        record->click();
        const int stopped = cw->frameCount();
        // The stop line must be exactly the first line logged after stopMark.
        QCOMPARE(cw->waitForLogText(QStringLiteral("Record Temperature Stop - ") + name, 5000, stopMark), stopMark);
        QVERIFY(record->text().contains("Start"));

        // The writer is given a second to finish before the stop is logged,
        // then finishes in the background: wait for its last line.
        auto readLines = [&] {
            QFile file(saveDir.filePath(name));
            return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()).split('\n')
                                                                    : QStringList();
        };
        // Splitting on '\n' gives the header, one line per recorded frame and a trailing empty
        // string, hence frames + 2.
        QTRY_COMPARE_WITH_TIMEOUT(readLines().size(), stopped - started + 2, 20000);
        const QStringList lines = readLines();
        QCOMPARE(lines.first(), QStringLiteral("Time\tCenter\tFrameMin\tFrameMax\tFrameAvg\tColorbarMax\t"));
        QCOMPARE(lines.last(), QString());   // every line ends with a newline
        const QStringList data = lines.mid(1, lines.size() - 2);
        QCOMPARE(data.size(), stopped - started);   // one line per frame while recording

        // Matches a yyMMdd:hhmmss.zzz stamp and exactly five tab-terminated values with two
        // decimals each.
        static const QRegularExpression lineRe(QStringLiteral("^(\\d{6}:\\d{6}\\.\\d{3})\\t((?:-?\\d+\\.\\d\\d\\t){5})$"));
        // The offsets follow the column order: Center, FrameMin, FrameMax, FrameAvg, ColorbarMax.
        const int offsets[] = {26, 38, 40, 42, 86};
        for (int i = 0; i < data.size(); ++i) {
            const auto m = lineRe.match(data.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(data.at(i)));
            // Qt reads a two-digit year as 19xx, so 100 years are added before checking the stamp
            // is within 10 minutes of now.
            const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyMMdd:hhmmss.zzz").addYears(100);
            QVERIFY2(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 600, qPrintable(m.captured(1)));
            const QByteArray frame = cw->frames().at(started + i);
            QStringList want;
            for (int offset : offsets)
                want << QString::asprintf("%.2f", double(ConsoleWindow::tenths(frame, offset)));
            QCOMPARE(m.captured(2), want.join('\t') + '\t');
            const QStringList v = m.captured(2).split('\t');
            // The minimum must be at most the center and the average, and both of those at most
            // the maximum.
            QVERIFY(v.at(1).toDouble() <= v.at(0).toDouble() && v.at(0).toDouble() <= v.at(2).toDouble());
            QVERIFY(v.at(1).toDouble() <= v.at(3).toDouble() && v.at(3).toDouble() <= v.at(2).toDouble());
        }
    }
};

QTEST_MAIN(TestE2eGraph)
#include "tst_e2e_graph.moc"
