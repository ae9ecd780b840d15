// Keeping the live picture, against the camera simulator: the save folder
// chosen with its dialog, snapshots in the three formats, the clipboard
// copy, and MP4 recordings that play, while the live picture keeps coming,
// including a Connect that stops a running recording first.
#include "CamSimProcess.h"
#include "CameraSession.h"
#include "ConsoleWindow.h"
#include "ModalAnswerer.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// What ffprobe reads of the file's video stream: "h264 640x480 frames N",
// or its error output.
QString probe(const QString &path)
{
#ifdef FFPROBE_BIN
    QProcess p;
    p.start(QStringLiteral(FFPROBE_BIN),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", path});
    if (!p.waitForFinished(60000))
        return QStringLiteral("ffprobe did not finish");
    if (p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    QMap<QString, QString> v;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        v.insert(line.section('=', 0, 0), line.section('=', 1));
    return QStringLiteral("%1 %2x%3 frames %4").arg(v.value("codec_name"), v.value("width"), v.value("height"),
                                                    v.value("nb_read_frames"));
#else
    Q_UNUSED(path);
    return QString();
#endif
}

int probedFrames(const QString &probeText)
{
    static const QRegularExpression re(QStringLiteral("^h264 640x480 frames (\\d+)$"));
    const auto m = re.match(probeText);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

const QRegularExpression RECORD_NAME(QStringLiteral("^SRVK_\\d{6}_\\d{6}_\\d{3}\\.mp4$"));

} // namespace

class TestE2eMedia : public QObject
{
    Q_OBJECT

private:
    CamSimProcess sim;
    std::unique_ptr<ConsoleWindow> cw;
    ModalAnswerer answerer;
    QTemporaryDir saveDir;

    // Checks a finished recording: named as the log says, an H.264 MP4 of the
    // camera's frame size with at least `minFrames` pictures, decodable to the end.
    void checkRecording(const QString &name, int minFrames)
    {
        QVERIFY2(RECORD_NAME.match(name).hasMatch(), qPrintable(name));
        const QString path = saveDir.filePath(name);
        QVERIFY2(QFile::exists(path), qPrintable(path));
#ifndef FFPROBE_BIN
        QSKIP("ffprobe not found: the recording is not checked");
#else
        // The grabber finalises the file on its own thread.
        QString text;
        QTRY_VERIFY2_WITH_TIMEOUT(probedFrames(text = probe(path)) >= minFrames, qPrintable(path + ": " + text), 30000);
        QProcess decode;
        decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
        QVERIFY(decode.waitForFinished(60000));
        QCOMPARE(decode.exitCode(), 0);
#endif
    }

    QString recordNameLogged(int from, const QString &prefix)
    {
        const int at = cw->waitForLogPrefix(prefix, 10000, from);
        return at < 0 ? QString() : cw->log().at(at).text.mid(prefix.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(saveDir.isValid());
        CAMSIM_START_OR_SKIP(sim);
        cw = std::make_unique<ConsoleWindow>();
        cw->setCamera(sim.address(), sim.controlPort());
        cw->pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        QVERIFY2(cw->waitForLogText(QStringLiteral("RTSP Video Format Changed (1280x720 -> 1280x960)"), 30000) >= 0,
                 qPrintable(cw->logDump()));
        QTRY_COMPARE_WITH_TIMEOUT(cw->pictureSize(), QSize(1280, 960), 10000);
    }

    void cleanupTestCase()
    {
        cw.reset();
    }

    // A case that failed half-way leaves no recording running for the next.
    void cleanup()
    {
        if (!cw)
            return;
        auto *record = cw->button("pushButtonRecord");
        if (record->isChecked())
            record->click();
    }

    void saveFolderFromItsDialog()
    {
        answerer.expectFile(saveDir.path());
        cw->button("pushButtonFolder")->click();
        QVERIFY(answerer.waitUntilAnswered(10000));
        QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().join('\n')));
        QCOMPARE(QFileInfo(cw->child<QLineEdit>("lineEditFolder")->text()).canonicalFilePath(),
                 QFileInfo(saveDir.path()).canonicalFilePath());
        QCOMPARE(cw->window()->saveFolder(), cw->child<QLineEdit>("lineEditFolder")->text());
        QVERIFY2(answerer.seen().value(answerer.seen().size() - 1).contains("\"Select Save Folder\""), qPrintable(answerer.seen().join('\n')));
    }

    void snapshot_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("BMP") << 0 << "bmp" << QByteArray("bmp");
        QTest::newRow("PNG") << 1 << "png" << QByteArray("png");
        QTest::newRow("JPG") << 2 << "jpg" << QByteArray("jpeg");
    }

    void snapshot()
    {
        QFETCH(int, index);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        cw->child<QLineEdit>("lineEditFolder")->setText(saveDir.path());
        cw->child<QComboBox>("comboBoxSaveExt")->setCurrentIndex(index);
        const int mark = cw->logMark();
        cw->button("pushButtonSnapshot")->click();

        const QString prefix = QStringLiteral("Snapshot - ");
        const int at = cw->waitForLogPrefix(prefix, 10000, mark);
        QVERIFY2(at >= 0, qPrintable(cw->logDump(mark)));
        QVERIFY(!cw->log().at(at).error);
        const QString name = cw->log().at(at).text.mid(prefix.size());
        QVERIFY2(QRegularExpression(QStringLiteral("^SRVK_\\d{6}_\\d{6}_\\d{3}\\.") + suffix + '$').match(name).hasMatch(),
                 qPrintable(name));
        QCOMPARE(cw->child<QLabel>("labelSaveInfo")->text(), name);

        QImageReader reader(saveDir.filePath(name));
        QCOMPARE(reader.format(), format);   // the content, not just the suffix
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(1280, 960));
        QVERIFY2(distinctColours(image) > 50, "the snapshot holds no picture");
    }

    void captureToClipboard()
    {
        QGuiApplication::clipboard()->clear();
        const int mark = cw->logMark();
        cw->button("pushButtonCapture")->click();
        QVERIFY(cw->waitForLogText(QStringLiteral("Capture Image to Clipboard"), 10000, mark) >= 0);
        const QImage image = QGuiApplication::clipboard()->image();
        QCOMPARE(image.size(), QSize(1280, 960));
        QVERIFY(distinctColours(image) > 50);
    }

    void recordingWhileThePictureKeepsComing()
    {
        cw->child<QLineEdit>("lineEditFolder")->setText(saveDir.path());
        auto *record = cw->button("pushButtonRecord");
        const int mark = cw->logMark();
        record->click();
        QVERIFY(record->isChecked());
        const QString name = recordNameLogged(mark, QStringLiteral("Record Start - "));
        QVERIFY2(!name.isEmpty(), qPrintable(cw->logDump(mark)));
        QCOMPARE(record->text(), QStringLiteral("Record Stop"));
        QCOMPARE(cw->child<QLabel>("labelSaveInfo")->text(), name);
        // The live picture goes on while the file is written (the camera
        // sends a key frame at least every second).
        QVERIFY2(cw->waitForPictureChanges(40, 60000), "the live picture stopped while recording");

        const int stopMark = cw->logMark();
        record->click();
        QVERIFY(!record->isChecked());
        QCOMPARE(recordNameLogged(stopMark, QStringLiteral("Record Stop - ")), name);
        QCOMPARE(record->text(), QStringLiteral("Record Start"));
        for (int i = mark; i < cw->log().size(); ++i)
            QVERIFY2(!cw->log().at(i).error, qPrintable(cw->log().at(i).text));
        QVERIFY2(cw->waitForPictureChanges(5, 30000), "the live picture stopped after recording");
        checkRecording(name, 20);
    }

    // The byte count the status bar shows is the writer's own: the window
    // never looks at the disk for it (a stalled share would freeze it). A
    // file taken away while it is written stands for a disk that cannot
    // be asked.
    void recordingBytesAreTheWritersCount()
    {
        cw->child<QLineEdit>("lineEditFolder")->setText(saveDir.path());
        auto *record = cw->button("pushButtonRecord");
        const int mark = cw->logMark();
        record->click();
        const QString name = recordNameLogged(mark, QStringLiteral("Record Start - "));
        QVERIFY2(!name.isEmpty(), qPrintable(cw->logDump(mark)));
        CameraSession *session = cw->window()->cameraSession();
        // The count is taken with each packet handed to the writer, so it
        // can trail the file by a packet: wait for both.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(saveDir.filePath(name)).size() > 0
                                     && session->recordingBytes() > 0,
                                 10000);
        QVERIFY(QFile::remove(saveDir.filePath(name)));
        const qint64 before = session->recordingBytes();
        QVERIFY(before > 0);
        QTRY_VERIFY_WITH_TIMEOUT(session->recordingBytes() > before + 10000, 20000);
        record->click();
        QVERIFY(!record->isChecked());
        QCOMPARE(session->recordingBytes(), qint64(0));
    }

    void connectStopsTheRecordingFirst()
    {
        cw->child<QLineEdit>("lineEditFolder")->setText(saveDir.path());
        auto *record = cw->button("pushButtonRecord");
        const int mark = cw->logMark();
        record->click();
        const QString name = recordNameLogged(mark, QStringLiteral("Record Start - "));
        QVERIFY2(!name.isEmpty(), qPrintable(cw->logDump(mark)));
        QVERIFY(cw->waitForPictureChanges(40, 60000));

        const int connectMark = cw->logMark();
        cw->pressConnect(answerer);
        QVERIFY(answerer.waitUntilAnswered(20000));
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QStringLiteral("Record Start"));
        const int stop = cw->findLog(QStringLiteral("Record Stop - ") + name, connectMark);
        const int init = cw->findLog(QStringLiteral("Init(RTSP) - Success"), connectMark);
        QVERIFY2(stop >= 0 && init > stop, qPrintable(cw->logDump(connectMark)));
        QVERIFY2(cw->waitForPictureChanges(5, 30000), "no live picture after the new Connect");
        checkRecording(name, 20);
    }
};

QTEST_MAIN(TestE2eMedia)
#include "tst_e2e_media.moc"
