/*
 * Tests TemperatureDlg inside a SorvikDlg main window. One window is made once, with the temporary
 * folder as the working folder, and each test builds a fresh dialog with the window's 26 series
 * and a fresh records folder. The tests feed whole status frames through addValue and endSample
 * and drive controls found by object name. They then check the graph, the lines sent through the
 * window's writeLog signal, and the contents of the record files. Write failures are produced with
 * the process file-size limit, and are seen through a Qt message handler that observes the record
 * writer without the GUI thread running.
 */
#include "DarkStyle.h"
#include "SorvikDlg.h"
#include "TarnGraphWidget.h"
#include "TarnLineSeries.h"
#include "TemperatureDlg.h"

#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>

namespace {
// The series as the main window adds them, with their initial visibility.
QVector<QPair<QString, bool>> windowSeries()
{
    // This gives 26 series: the four frame series are shown, then ten hidden AreaMin/AreaMax pairs
    // and two hidden Colorbar series. Series i is row i + 1 of the list, so AreaMax1 is row 8.
    QVector<QPair<QString, bool>> series{{"Center", true}, {"FrameMin", true}, {"FrameMax", true}, {"FrameAvg", true}};
    for (int k = 0; k < 10; ++k) {
        series.append({QString("AreaMin%1").arg(k), false});
        series.append({QString("AreaMax%1").arg(k), false});
    }
    series.append({"ColorbarMin", false});
    series.append({"ColorbarMax", false});
    return series;
}
// A disk that takes the first few kilobytes and then no more: the file size
// limit of the process stands for it.
struct FileSizeLimit
{
    rlimit before{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring SIGXFSZ keeps the process alive when a write passes the limit; the write then
        // fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);   // a write beyond it fails (EFBIG) instead
        // Only the soft limit is changed, and the old limit is saved so that the destructor can
        // restore it when the scope ends. The limit applies to the whole process, including any
        // writer thread.
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before); }
};

// Sees the record's writer say that a write failed (it says so once the
// record knows it failed), without the GUI thread handling any event.
class WriteFailureSeen
{
public:
    WriteFailureSeen()
    {
        // The flag and the previous handler are static because a QtMessageHandler is a plain
        // function pointer with no object to reach; only one instance should exist at a time.
        s_seen = false;
        // Chaining to the previous handler keeps normal message output, and the destructor puts
        // that handler back.
        m_previous = qInstallMessageHandler(&WriteFailureSeen::handle);
        s_previous = m_previous;
    }
    ~WriteFailureSeen() { qInstallMessageHandler(m_previous); }
    bool happened() const { return s_seen.load(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Only the writer's failure message sets the flag; the flag is atomic because the message
        // may come from a thread other than the GUI thread.
        if (text.contains(QLatin1String("temperature record: write failed")))
            s_seen = true;
        if (s_previous)
            s_previous(type, context, text);
    }
    QtMessageHandler m_previous = nullptr;
    static std::atomic<bool> s_seen;
    static QtMessageHandler s_previous;
};

std::atomic<bool> WriteFailureSeen::s_seen{false};
QtMessageHandler WriteFailureSeen::s_previous = nullptr;

} // namespace

class TemperatureDlgTest : public QObject
{
    Q_OBJECT

private:
    // All files, the settings file included, go into this temporary folder, which is removed with
    // the test object.
    QTemporaryDir workDir;
    std::unique_ptr<SorvikDlg> window;
    TemperatureDlg *dlg = nullptr;

    // A missing control calls qFatal and stops the run rather than returning null.
    template<typename T> T *child(const char *name) const
    {
        T *widget = dlg->findChild<T *>(name);
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    QListWidget *list() const { return child<QListWidget>("listWidgetSeries"); }
    QPushButton *recordButton() const { return child<QPushButton>("pushButtonRecordTemp"); }
    TarnGraphWidget *graph() const { return child<TarnGraphWidget>("graphicsViewGraphMain"); }

    // One status frame's worth: series i gets base + i / 4.
    void sample(double base)
    {
        // Series i gets base + i / 4: with base 20, Center gets 20, FrameMax 20.5, FrameAvg 20.75
        // and ColorbarMax 26.25.
        for (int i = 0; i < 26; ++i)
            dlg->addValue(i, base + i / 4.0);
        dlg->endSample();
    }
    void checkOnly(const QVector<int> &rows)
    {
        // Row 0 is the [Deselect] entry, which cannot be checked, so rows are counted from 1 and
        // matched as list rows.
        for (int row = 1; row < list()->count(); ++row)
            list()->item(row)->setCheckState(rows.contains(row) ? Qt::Checked : Qt::Unchecked);
    }
    static QList<QString> logLines(const QSignalSpy &spy)
    {
        QList<QString> lines;
        for (const QList<QVariant> &args : spy)
            lines.append((args.at(1).toBool() ? "E:" : "") + args.at(0).toString());
        return lines;
    }
    QString recordPath(const QSignalSpy &log) const
    {
        // The file name is taken from the start message and joined to the window's save folder;
        // the result is empty if no record started.
        for (const QString &line : logLines(log)) {
            if (line.startsWith("Record Temperature Start - "))
                return window->saveFolder() + "/" + line.mid(int(strlen("Record Temperature Start - ")));
        }
        return QString();
    }
    static QList<QByteArray> fileLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        // Drops the empty piece after the final newline so the size equals the number of lines
        // written; an unreadable file gives no lines.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase()
    {
        // The window reads and writes Sorvik.ini in the working folder.
        QVERIFY(workDir.isValid());
        QVERIFY(QDir::setCurrent(workDir.path()));
        window = std::make_unique<SorvikDlg>();
    }
    void cleanupTestCase() { window.reset(); }

    void init()
    {
        // The dialog is parented to the window but deleted explicitly in cleanup, so each test
        // starts with a fresh one.
        dlg = new TemperatureDlg(window.get(), window->cameraSession());
        for (const auto &series : windowSeries())
            dlg->addGraphSeries(series.first, series.second);
        // Marks the series as ready, as the window does once it has added them.
        dlg->setSeriesReady(true);
        QDir(workDir.path()).mkpath("records");
        // Each test records into a fresh records folder; cleanup removes it.
        window->findChild<QLineEdit *>("lineEditFolder")->setText(workDir.filePath("records"));
    }
    void cleanup()
    {
        delete dlg;
        dlg = nullptr;
        QDir(workDir.filePath("records")).removeRecursively();
    }

    void startsAsTheOperatorExpects()
    {
        QCOMPARE(dlg->parent(), window.get());
        QCOMPARE(dlg->windowTitle(), QString("Graph"));
        QCOMPARE(dlg->styleSheet(), darkStyleSheet());
        QCOMPARE(graph()->chart()->title(), QString("Temperature"));
        QCOMPARE(graph()->chart()->theme(), QtCharts::QChart::ChartThemeDark);
        QVERIFY(graph()->hasMouseTracking());
        QVERIFY(child<QCheckBox>("checkBoxAutoYRange")->isChecked());
        QVERIFY(graph()->autoYRange());
        auto *full = child<QSpinBox>("spinBoxXRangeFull");
        auto *view = child<QSpinBox>("spinBoxXRangeView");
        // The full range allows 10..18000 samples and the view 10..1000; both start at their
        // maximum.
        QCOMPARE(full->minimum(), 10);
        QCOMPARE(full->maximum(), 18000);
        QCOMPARE(full->value(), 18000);
        QCOMPARE(view->minimum(), 10);
        QCOMPARE(view->maximum(), 1000);
        QCOMPARE(view->value(), 1000);
        QCOMPARE(graph()->xRange().rangeFull(), 18000);
        QCOMPARE(graph()->xRange().viewOffset(), 0);
        QCOMPARE(graph()->xRange().viewCount(), 1000);
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
        QVERIFY(recordButton()->isCheckable());
        QVERIFY(dlg->seriesReady());
    }

    void listHoldsTheSeriesInOrder()
    {
        // 27 rows: [Deselect] plus the 26 series.
        QCOMPARE(list()->count(), 27);
        QListWidgetItem *deselect = list()->item(0);
        QCOMPARE(deselect->text(), QString("[Deselect]"));
        QVERIFY(!(deselect->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(deselect->foreground().color(), QColor(Qt::white));
        const QList<QColor> colours = graph()->seriesColors();
        const auto series = windowSeries();
        for (int i = 0; i < 26; ++i) {
            QListWidgetItem *item = list()->item(i + 1);
            QCOMPARE(item->text(), series.at(i).first);
            QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
            QCOMPARE(item->checkState(), series.at(i).second ? Qt::Checked : Qt::Unchecked);
            QCOMPARE(int(item->textAlignment()), int(Qt::AlignCenter));
            QColor colour = colours.at(i);
            // Each row's text uses its series colour with alpha 200.
            colour.setAlpha(200);
            QCOMPARE(item->foreground().color(), colour);
            QCOMPARE(graph()->findSeries(series.at(i).first)->isVisible(), series.at(i).second);
        }
        // A repeated name neither adds a row nor applies its visibility to the existing series.
        dlg->addGraphSeries("Center", false);   // a second one with that name adds nothing
        QCOMPARE(list()->count(), 27);
        QVERIFY(graph()->findSeries("Center")->isVisible());
    }

    void checkBoxesShowAndHideSeries()
    {
        child<QPushButton>("pushButtonSelectAll")->click();
        for (const auto &series : windowSeries())
            QVERIFY(graph()->findSeries(series.first)->isVisible());
        child<QPushButton>("pushButtonDeselectAll")->click();
        for (const auto &series : windowSeries())
            QVERIFY(!graph()->findSeries(series.first)->isVisible());
        // Row 8 is AreaMax1; its neighbour AreaMin1 (row 7) stays hidden.
        list()->item(8)->setCheckState(Qt::Checked);
        QVERIFY(graph()->findSeries("AreaMax1")->isVisible());
        QVERIFY(!graph()->findSeries("AreaMin1")->isVisible());
    }

    void listSelectionHighlights()
    {
        list()->setCurrentRow(3);
        QCOMPARE(graph()->selectedSeries(), graph()->findSeries("FrameMax"));
        list()->setCurrentRow(0);
        // Choosing the [Deselect] row clears the selection and the hover marker.
        QVERIFY(!graph()->selectedSeries());
        QVERIFY(!graph()->hoverActive());
    }

    void autoYRangeFollowsTheCheckBox()
    {
        child<QCheckBox>("checkBoxAutoYRange")->setChecked(false);
        QVERIFY(!graph()->autoYRange());
        child<QCheckBox>("checkBoxAutoYRange")->setChecked(true);
        QVERIFY(graph()->autoYRange());
    }

    void changingTheFullRangeShowsAllOfIt()
    {
        child<QSpinBox>("spinBoxXRangeFull")->setValue(5000);
        auto *view = child<QSpinBox>("spinBoxXRangeView");
        QCOMPARE(view->minimum(), 10);
        // A new full range becomes the view's maximum, and the view widens to show all of it from
        // offset 0.
        QCOMPARE(view->maximum(), 5000);
        QCOMPARE(view->value(), 5000);
        QCOMPARE(graph()->xRange().rangeFull(), 5000);
        QCOMPARE(graph()->xRange().viewOffset(), 0);
        QCOMPARE(graph()->xRange().viewCount(), 5000);
    }

    void changingTheViewKeepsItsOffset()
    {
        graph()->setXRangeView(200, 300);
        child<QSpinBox>("spinBoxXRangeView")->setValue(400);
        // Changing only the width keeps the view's offset.
        QCOMPARE(graph()->xRange().viewOffset(), 200);
        QCOMPARE(graph()->xRange().viewCount(), 400);
    }

    // Off by default: the window stands still while samples arrive past it.
    void followIsOffAtTheStart()
    {
        auto *follow = child<QCheckBox>("checkBoxFollow");
        QCOMPARE(follow->text(), QString("Follow"));
        QVERIFY(!follow->isChecked());
        child<QSpinBox>("spinBoxXRangeFull")->setValue(200);
        child<QSpinBox>("spinBoxXRangeView")->setValue(50);
        for (int i = 0; i < 120; ++i)
            sample(20);
        QCOMPARE(graph()->xRange().viewOffset(), 0);
        // With follow off, 120 samples leave the 50-wide view at 0..49.
        QCOMPARE(graph()->xRange().viewMax(), 49.0);
    }

    void followShowsTheNewestSamples()
    {
        child<QSpinBox>("spinBoxXRangeFull")->setValue(200);
        child<QSpinBox>("spinBoxXRangeView")->setValue(50);
        child<QCheckBox>("checkBoxFollow")->setChecked(true);
        for (int i = 0; i < 30; ++i)
            sample(20);
        // With 30 samples the view stays 0..49; it does not start before 0.
        QCOMPARE(graph()->xRange().viewMin(), 0.0);   // fewer samples than the window
        QCOMPARE(graph()->xRange().viewMax(), 49.0);
        for (int i = 30; i < 120; ++i)
            sample(20);
        // The newest of 120 samples is X 119, so a 50-wide view shows 70..119.
        QCOMPARE(graph()->xRange().viewMin(), 70.0);
        QCOMPARE(graph()->xRange().viewMax(), 119.0);
        QCOMPARE(graph()->axisXView()->max(), 119.0);
        // Past the full range's jumps as well.
        for (int i = 120; i < 777; ++i)
            sample(20);
        // The samples pass several of the full range's jumps (a quarter of 200, 50 samples each),
        // and the view still ends on the newest, 776.
        QCOMPARE(graph()->xRange().viewMax(), 776.0);
        QCOMPARE(graph()->xRange().viewCount(), 50);
        // A new width keeps following.
        child<QSpinBox>("spinBoxXRangeView")->setValue(80);
        // Widening to 80 while following keeps the right end: 776 - 80 + 1 = 697.
        QCOMPARE(graph()->xRange().viewMin(), 697.0);
        QCOMPARE(graph()->xRange().viewMax(), 776.0);
    }

    void draggingTheGraphStopsFollowing()
    {
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        child<QSpinBox>("spinBoxXRangeFull")->setValue(200);
        child<QSpinBox>("spinBoxXRangeView")->setValue(50);
        child<QCheckBox>("checkBoxFollow")->setChecked(true);
        for (int i = 0; i < 150; ++i)
            sample(20);
        QCOMPARE(graph()->xRange().viewMax(), 149.0);

        // A left drag to the right shows older samples.
        QWidget *viewport = graph()->viewport();
        const QPoint from = viewport->rect().center();
        // The first move sets the drag anchor and the next two go 60 and 120 pixels to the right
        // with the left button held; dragging content rightwards shows older samples and clears
        // Follow.
        for (const QPoint &at : {from, from + QPoint(60, 0), from + QPoint(120, 0)}) {
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QVERIFY(!child<QCheckBox>("checkBoxFollow")->isChecked());
        const double dragged = graph()->xRange().viewMax();
        QVERIFY2(dragged < 149.0, qPrintable(QString::number(dragged)));
        sample(20);
        // With Follow off, a new sample leaves the view where the drag put it.
        QCOMPARE(graph()->xRange().viewMax(), dragged);   // stays where the operator put it
        dlg->hide();
    }

    void feedingPlotsOneSample()
    {
        sample(20);
        sample(21);
        QCOMPARE(graph()->findSeries("Center")->count(), 2);
        // The second sample sits at X 1; ColorbarMax, series 25, gets 21 + 25/4.
        QCOMPARE(graph()->findSeries("ColorbarMax")->at(1), QPointF(1, 21 + 25 / 4.0));
        QCOMPARE(graph()->xRange().counter(), qint64(2));
    }

    void recordsTheColumnsCheckedAtTheStart()
    {
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        checkOnly({1, 3});   // Center, FrameMax
        // The 1 ms margins on both sides let a stamp equal to either end count as inside.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        recordButton()->setChecked(true);
        QCOMPARE(recordButton()->text(), QString("Record Temperature Stop (Ctrl-R)"));
        const QString path = recordPath(log);
        QVERIFY(QRegularExpression(R"(/SRVK_\d{6}_\d{6}_\d{3}\.txt$)").match(path).hasMatch());
        sample(35.1);
        // The columns are fixed when recording starts: checking FrameMin later only shows it on
        // the graph, and unchecking Center does not drop it from the file.
        list()->item(2)->setCheckState(Qt::Checked);    // FrameMin: graph only
        list()->item(1)->setCheckState(Qt::Unchecked);  // Center stays recorded
        sample(-4.5);
        recordButton()->setChecked(false);
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
        const QString name = QFileInfo(path).fileName();
        QCOMPARE(logLines(log), (QList<QString>{"Record Temperature Start - " + name,
                                                "Record Temperature Stop - " + name}));

        const QList<QByteArray> lines = fileLines(path);
        QCOMPARE(lines.size(), 3);
        // The header and each line end with a tab after the last column.
        QCOMPARE(lines.at(0), QByteArray("Time\tCenter\tFrameMax\t"));
        const QRegularExpression line(R"(^(\d{6}:\d{6}\.\d{3})\t(.*)$)");
        // Values are written with two decimals: 35.1 for Center and 35.1 + 0.5 for FrameMax.
        const QByteArray values[2] = {"35.10\t35.60\t", "-4.50\t-4.00\t"};
        for (int i = 0; i < 2; ++i) {
            const auto match = line.match(QString::fromLatin1(lines.at(i + 1)));
            QVERIFY2(match.hasMatch(), lines.at(i + 1).constData());
            QCOMPARE(match.captured(2).toLatin1(), values[i]);
            // The stamp is two-digit year, month, day, a colon, then time with milliseconds; "20"
            // is prepended so it parses with a four-digit year.
            const QDateTime stamp = QDateTime::fromString("20" + match.captured(1), "yyyyMMdd:hhmmss.zzz");
            QVERIFY(stamp >= before && stamp <= after);
        }
        // Samples after the stop are not recorded.
        sample(1);
        QCOMPARE(fileLines(path).size(), 3);
    }

    void recordWithNoSeriesCheckedHoldsTheTimeOnly()
    {
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        child<QPushButton>("pushButtonDeselectAll")->click();
        recordButton()->setChecked(true);
        sample(10);
        sample(11);
        recordButton()->setChecked(false);
        const QList<QByteArray> lines = fileLines(recordPath(log));
        // Header plus one line per sample: 3 lines for 2 samples.
        QCOMPARE(lines.size(), 3);
        // With no series checked the header and every line hold only the time column and its tab.
        QCOMPARE(lines.at(0), QByteArray("Time\t"));
        QVERIFY(QRegularExpression(R"(^\d{6}:\d{6}\.\d{3}\t$)").match(QString::fromLatin1(lines.at(1))).hasMatch());
        QVERIFY(QRegularExpression(R"(^\d{6}:\d{6}\.\d{3}\t$)").match(QString::fromLatin1(lines.at(2))).hasMatch());
    }

    void anUnopenableFolderIsReportedAndRecordsNothing()
    {
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        const QString missing = workDir.filePath("no/such/folder");
        window->findChild<QLineEdit *>("lineEditFolder")->setText(missing);
        // The start is logged before the file is opened, and the failure follows it.
        recordButton()->setChecked(true);
        // The start is logged, then the failure in red, and the button is back at Start.
        const QList<QString> lines = logLines(log);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("Record Temperature Start - SRVK_"));
        QVERIFY2(lines.at(1).startsWith("E:Record Temperature Failed - "), qPrintable(lines.at(1)));
        QVERIFY(!recordButton()->isChecked());
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
        sample(1);
        // The failed start does not create the missing folder.
        QVERIFY(!QDir(missing).exists());
        // Unchecking when nothing records gives no stop message.
        recordButton()->setChecked(true);
        // This second start fails in the same way, so by the time the log is cleared the button is
        // already back at Start.
        log.clear();
        recordButton()->setChecked(false);
        QVERIFY(logLines(log).isEmpty());
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
    }

    void aRecordThatCannotBeWrittenIsRefusedInRed_data()
    {
        QTest::addColumn<QString>("folder");   // relative to the work folder; "" for none
        QTest::addColumn<QString>("reason");
        // An empty folder field and a path that does not exist each give their own reason, in
        // brackets at the end of the red line.
        QTest::newRow("no save folder") << QString() << "no save folder";
        QTest::newRow("a folder that is gone") << "gone/away" << "the save folder does not exist";
    }
    void aRecordThatCannotBeWrittenIsRefusedInRed()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        window->findChild<QLineEdit *>("lineEditFolder")->setText(folder.isEmpty() ? QString() : workDir.filePath(folder));
        const QStringList rootBefore = QDir::root().entryList({"SRVK_*.txt"}, QDir::Files);
        recordButton()->setChecked(true);
        const QList<QString> lines = logLines(log);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("Record Temperature Start - SRVK_"));
        const QString name = lines.at(0).mid(int(strlen("Record Temperature Start - ")));
        QVERIFY2(lines.at(1).startsWith("E:Record Temperature Failed - ") && lines.at(1).contains(name)
                     && lines.at(1).endsWith("(" + reason + ")"),
                 qPrintable(lines.at(1)));
        QVERIFY(!recordButton()->isChecked());
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
        sample(1);
        // Nothing written anywhere: not in the file system's root, not in a
        // folder made up for it.
        QCOMPARE(QDir::root().entryList({"SRVK_*.txt"}, QDir::Files), rootBefore);
        QVERIFY(!QFileInfo::exists("/" + name));
        QVERIFY(!QFileInfo::exists(workDir.filePath("gone")));
        QCOMPARE(logLines(log).size(), 2);
    }

    void aWriteErrorEndsTheRecordInRed()
    {
        // A disk that takes the first few kilobytes and then no more: the
        // file size limit of the process stands for it.
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        // Four columns give lines of about 50 bytes, so a 2048-byte limit is reached within some
        // 40 samples.
        checkOnly({1, 2, 3, 4});
        QString path;
        {
            FileSizeLimit limit(2048);
            recordButton()->setChecked(true);
            QVERIFY(recordButton()->isChecked());
            path = recordPath(log);
            // Each sample's line is about 50 bytes: the limit is reached within
            // a hundred, and noticed within a few more (however busy the machine).
            QDeadlineTimer deadline(60000);
            // The loop runs until the dialog unchecks the button itself, or 60 seconds pass; qWait
            // lets the dialog handle the writer's report between samples.
            for (int i = 0; recordButton()->isChecked() && !deadline.hasExpired(); ++i) {
                sample(i % 300);
                QTest::qWait(2);
            }
        }
        QVERIFY2(!recordButton()->isChecked(), "the record went on after a write error");
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
        const QString name = QFileInfo(path).fileName();
        const QList<QString> lines = logLines(log);
        QCOMPARE(lines.size(), 2);
        // The red line names the file and ends with the system's text for EFBIG in brackets.
        QCOMPARE(lines.at(1), "E:Record Temperature Failed - " + name + " (" + QString::fromUtf8(std::strerror(EFBIG)) + ")");
        // What was written before the error is there, line by line.
        const QList<QByteArray> written = fileLines(path);
        // More than ten lines show that lines written before the failure remain in the file.
        QVERIFY(written.size() > 10);
        QCOMPARE(written.at(0), QByteArray("Time\tCenter\tFrameMin\tFrameMax\tFrameAvg\t"));
        // Nothing more is said or written for the samples after it.
        sample(1);
        QCOMPARE(logLines(log).size(), 2);
        QCOMPARE(fileLines(path).size(), written.size());
    }

    void aWriteErrorIsSaidAtOnce_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("no sample after it") << false;
        QTest::newRow("Stop pressed before the dialog heard") << true;
    }

    void aWriteErrorIsSaidAtOnce()
    {
        // The write that fails is the last one asked for: no status frame
        // follows to notice it. Said in red at once, or at the Stop that
        // comes before the dialog heard; never as a normal stop.
        QFETCH(bool, stop);
        // Only lines about the record are compared later, through recordLines.
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        checkOnly({1, 2, 3, 4});
        // The header (40 bytes) and lines of 43 bytes (sample(20)) never end
        // exactly at the limit: the line that crosses it fails.
        constexpr qint64 Limit = 2048;
        WriteFailureSeen seen;
        QString path;
        {
            FileSizeLimit limit(Limit);
            recordButton()->setChecked(true);
            path = recordPath(log);
            QVERIFY(!path.isEmpty());
            QDeadlineTimer deadline(60000);
            // The loop stops once the file reaches the limit; the check after it expects exactly
            // Limit bytes.
            while (recordButton()->isChecked() && QFileInfo(path).size() < Limit && !deadline.hasExpired()) {
                sample(20);
                if (stop)
                    QThread::msleep(2);   // the dialog handles no event
                else
                    QTest::qWait(2);
            }
            QCOMPARE(QFileInfo(path).size(), Limit);
            if (stop) {
                // The writer has met the limit; the dialog has heard nothing
                // (no event handled), unless its last sample caught it.
                while (!seen.happened() && !deadline.hasExpired())
                    QThread::msleep(5);
                QVERIFY(seen.happened());
                // The click happens only if the last sample has not already ended the record.
                if (recordButton()->isChecked())
                    recordButton()->click();
            } else {
                // With no sample after the failure, the dialog must end the record by itself.
                QTRY_VERIFY_WITH_TIMEOUT(!recordButton()->isChecked(), 30000);
            }
        }
        QVERIFY(!recordButton()->isChecked());
        QCOMPARE(recordButton()->text(), QString("Record Temperature Start (Ctrl-R)"));
        const QString name = QFileInfo(path).fileName();
        const auto recordLines = [&log] {
            // Keeps only the lines that start with "Record Temperature ", with or without the
            // error prefix.
            return logLines(log).filter(QRegularExpression(QStringLiteral("^(E:)?Record Temperature ")));
        };
        QCOMPARE(recordLines(), (QStringList{"Record Temperature Start - " + name,
                                             "E:Record Temperature Failed - " + name + " ("
                                                 + QString::fromUtf8(std::strerror(EFBIG)) + ")"}));
        // The wait lets any report still queued be handled; it must not add a stop or a second
        // failure.
        QTest::qWait(50);   // the failure's news, handled after the end: nothing more is said
        QCOMPARE(recordLines().size(), 2);
    }

    void anOpenRecordIsCompletedWhenTheDialogGoes()
    {
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        checkOnly({4});   // FrameAvg
        recordButton()->setChecked(true);
        sample(30);
        const QString path = recordPath(log);
        // Deleting the dialog while it records logs no stop, yet the writer still completes the
        // file.
        delete dlg;
        dlg = nullptr;
        QCOMPARE(logLines(log).size(), 1);   // no stop message
        // The writer gets a second, then finishes in the background.
        QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), 2, 20000);
        const QList<QByteArray> lines = fileLines(path);
        // FrameAvg, series 3, gets 30 + 3/4 = 30.75.
        QVERIFY(lines.at(1).endsWith("\t30.75\t"));
    }

    void shortcutsCaptureAndRecord()
    {
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        dlg->activateWindow();
        QApplication::setActiveWindow(dlg);
        // The shortcuts below reach the dialog only while it is the active window, so the test
        // waits for that.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(dlg));
        sample(20);
        QSignalSpy log(window.get(), &SorvikDlg::writeLog);
        QApplication::clipboard()->clear();
        QTest::keyClick(dlg, Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY(!QApplication::clipboard()->pixmap().isNull());
        // Ctrl-C copies the viewport as a pixmap of the same size and logs the capture.
        QCOMPARE(QApplication::clipboard()->pixmap().size(), graph()->viewport()->size());
        QCOMPARE(logLines(log), QList<QString>{"Capture Graph to Clipboard"});

        QTest::keyClick(dlg, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(recordButton()->isChecked());
        QTest::keyClick(dlg, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!recordButton()->isChecked());
        // Capture, start and stop make three log lines; Ctrl-R toggles recording each time.
        QCOMPARE(logLines(log).size(), 3);
        dlg->hide();
    }
};

QTEST_MAIN(TemperatureDlgTest)
#include "tst_temperaturedlg.moc"
