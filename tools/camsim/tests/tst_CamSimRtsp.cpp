// The simulator's RTSP video, read by FFmpeg's own tools (ffprobe, ffmpeg) as
// an independent client: H.264 at the chosen size, basic authentication,
// key frames, shared streams, and the time stamp surviving the encoder.

#include "CamSimProcess.h"
#include "TestLink.h"
#include "TimeStamp.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Outcome of one tool run: exitCode stays -1 when the tool did not start, timed out or crashed, so
// a check against 0 fails in each of those cases.
struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

// Waits up to 10 s for the start and timeoutMs for the end; a timed-out tool is killed and returns
// no output, with err set to "timed out". Both channels are read only after the tool has finished.
Run runTool(const QString &tool, const QStringList &args, int timeoutMs = 60000)
{
    Run r;
    QProcess p;
    p.start(tool, args);
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "timed out";
        return r;
    }
    // A crash is not a normal exit, so it is reported as -1 rather than as whatever exit code
    // QProcess holds.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// codec_name, width and height of the first video stream ("h264 640x480").
QString probe(const QString &url, const QString &transport = QStringLiteral("tcp"), QByteArray *err = nullptr)
{
    // With default=noprint_wrappers=1, ffprobe prints one key=value per line, such as
    // "codec_name=h264", "width=640" and "height=480".
    const Run r = runTool(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rtsp_transport"), transport,
                           QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                           QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                           QStringLiteral("default=noprint_wrappers=1"), url});
    if (err)
        *err = r.err;
    // Any failure, including a refused login, a 404 or a timeout, gives the empty string, which
    // the tests read as "not played".
    if (r.exitCode != 0)
        return QString();
    QString codec, w, h;
    for (const QByteArray &line : r.out.split('\n')) {
        // Lines that do not split into exactly one key and one value are skipped.
        const QList<QByteArray> kv = line.trimmed().split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "codec_name")
            codec = QString::fromLatin1(kv[1]);
        else if (kv[0] == "width")
            w = QString::fromLatin1(kv[1]);
        else if (kv[0] == "height")
            h = QString::fromLatin1(kv[1]);
    }
    // A successful run without these fields still gives " x", which is not empty, so it cannot
    // pass for a refusal.
    return QStringLiteral("%1 %2x%3").arg(codec, w, h);
}

} // namespace

class tst_CamSimRtsp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void streamDecodesAtChosenSize_data();
    void streamDecodesAtChosenSize();
    void basicAuthentication();
    void streamsNotServedAreNotFound();
    void keyFrameEverySecond();
    void sharedStreamAndReconnect();
    void timeStampSurvivesEncoding();
    void portInUseIsReported();
    void severalCamerasEachPathPlays();
    void severalCamerasShareOneEncoder();
};

void tst_CamSimRtsp::initTestCase()
{
    // QSKIP inside initTestCase skips every test function of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffprobe/ffmpeg not installed (Debian package ffmpeg)");
}

void tst_CamSimRtsp::streamDecodesAtChosenSize_data()
{
    // Each row gives the size passed to the simulator, ffprobe's RTSP transport, and the index i
    // of the mount /cam0_i.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("mount");
    QTest::newRow("640x480 /cam0_0 over TCP") << 640 << 480 << QStringLiteral("tcp") << 0;
    QTest::newRow("640x480 /cam0_1 over UDP") << 640 << 480 << QStringLiteral("udp") << 1;
    QTest::newRow("640x512 /cam0_2") << 640 << 512 << QStringLiteral("tcp") << 2;
    QTest::newRow("custom 384x288") << 384 << 288 << QStringLiteral("tcp") << 0;
}

void tst_CamSimRtsp::streamDecodesAtChosenSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, transport);
    QFETCH(int, mount);
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--width"), QString::number(width), QStringLiteral("--height"),
                        QString::number(height)},
                       &error),
             qPrintable(error));
    // The ready line ends in "size WxH", so the simulator has taken the size before anything is
    // probed.
    QVERIFY(sim.readyLine().endsWith(QStringLiteral("size %1x%2").arg(width).arg(height)));
    // A prober on a busy machine may give up before the server's first
    // key frame: up to three tries, each one's complaint kept.
    QByteArray err;
    QString probed;
    QStringList complaints;
    // The loop stops at the first non-empty result, so it makes at most three ffprobe runs of up
    // to 60 s each.
    for (int attempt = 0; attempt < 3 && probed.isEmpty(); ++attempt) {
        probed = probe(sim.rtspUrl(QString(), mount), transport, &err);
        if (probed.isEmpty())
            complaints << QString::fromLocal8Bit(err).trimmed();
    }
    // On failure the message shows the probed value followed by each attempt's stderr.
    QVERIFY2(probed == QStringLiteral("h264 %1x%2").arg(width).arg(height),
             qPrintable(probed + QStringLiteral(" | ") + complaints.join(QStringLiteral(" | "))));
}

void tst_CamSimRtsp::basicAuthentication()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--user"), QStringLiteral("operator"), QStringLiteral("--password"),
                        QStringLiteral("p@ss:w0rd")},
                       &error),
             qPrintable(error));
    QByteArray err;
    // Without credentials the server answers the first request with a 401 challenge, and ffprobe
    // reports it on stderr.
    QCOMPARE(probe(sim.rtspUrl(), QStringLiteral("tcp"), &err), QString());
    QVERIFY2(err.contains("401"), err.constData());
    QCOMPARE(probe(sim.rtspUrl(QStringLiteral("operator:wrong"))), QString());
    // '@' and ':' are percent-encoded as %40 and %3A so that the URL's userinfo is not split at
    // them.
    QCOMPARE(probe(sim.rtspUrl(QStringLiteral("operator:p%40ss%3Aw0rd")), QStringLiteral("tcp"), &err),
             QStringLiteral("h264 640x480"));
    // One failed login: the wrong password. The challenge to the first
    // request without credentials is not a login.
    int failedLogins = 0;
    for (const QJsonObject &event : sim.events())
        if (event.value(QStringLiteral("type")).toString() == QLatin1String("rtsp-login-failed")) {
            ++failedLogins;
            // rtspUrl with no mount argument is expected to give /cam0_0, which is the path the
            // failed login must name.
            QCOMPARE(event.value(QStringLiteral("path")).toString(), QStringLiteral("/cam0_0"));
        }
    QCOMPARE(failedLogins, 1);
    // The password never shows in the simulator's output.
    QVERIFY(!sim.standardError().contains("p@ss:w0rd"));
}

void tst_CamSimRtsp::streamsNotServedAreNotFound()
{
    CamSimProcess sim;
    QString error;
    // With one stream only /cam0_0 is served, so mount 1 must be answered with 404.
    QVERIFY2(sim.startLoopback({QStringLiteral("--streams"), QStringLiteral("1")}, &error), qPrintable(error));
    QByteArray err;
    QCOMPARE(probe(sim.rtspUrl(QString(), 1),
                   QStringLiteral("tcp"), &err),
             QString());
    QVERIFY2(err.contains("404"), err.constData());
    // Mount 0 still plays, so the 404 above is not the whole server failing.
    QCOMPARE(probe(sim.rtspUrl()), QStringLiteral("h264 640x480"));
}

void tst_CamSimRtsp::keyFrameEverySecond()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    // "%+#75" reads 75 packets from the start, and csv=p=0 prints only each packet's flags.
    const Run r = runTool(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rtsp_transport"),
                           QStringLiteral("tcp"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                           QStringLiteral("-show_entries"), QStringLiteral("packet=flags"),
                           QStringLiteral("-read_intervals"), QStringLiteral("%+#75"), QStringLiteral("-of"),
                           QStringLiteral("csv=p=0"), sim.rtspUrl()});
    QCOMPARE(r.exitCode, 0);
    QList<QByteArray> packets; // one line per packet ("K_" key frame, "__" other), blank lines between some
    for (const QByteArray &line : r.out.split('\n'))
        if (!line.trimmed().isEmpty())
            packets << line.trimmed();
    QVERIFY2(packets.size() >= 70, r.out.constData());
    QVERIFY(packets.first().startsWith('K')); // a new client starts on a key frame
    int sinceKey = 0, keys = 0;
    for (const QByteArray &p : packets) {
        // sinceKey counts the packets since the last key frame; 30 of them in a row fails the
        // test, which the message reads as one second.
        if (p.startsWith('K')) {
            ++keys;
            sinceKey = 0;
        } else {
            ++sinceKey;
            QVERIFY2(sinceKey < 30, "more than a second without a key frame");
        }
    }
    // With no gap of 30, key frames fall at the latest at packets 0, 30 and 60, so 70 or more
    // packets hold at least three of them.
    QVERIFY(keys >= 3);
}

void tst_CamSimRtsp::sharedStreamAndReconnect()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({}, &error), qPrintable(error));
    // A long reader and a second client on the same mount at the same time.
    QProcess reader;
    // The reader decodes 4 s of the stream into the null muxer and discards it, keeping one
    // session open for the whole time.
    reader.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rtsp_transport"),
                                            QStringLiteral("tcp"), QStringLiteral("-i"), sim.rtspUrl(),
                                            QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-f"),
                                            QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY(reader.waitForStarted(10000));
    // The wait gives the reader's session time to be playing before the second client joins the
    // same mount.
    QTest::qWait(1000);
    QCOMPARE(probe(sim.rtspUrl()), QStringLiteral("h264 640x480"));
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    // At ffmpeg's error level, a log naming "corrupt" means the shared stream gave broken frames.
    QVERIFY2(!reader.readAllStandardError().contains("corrupt"), "decoder reported corrupt frames");
    // All clients gone: the next one gets a fresh pipeline.
    QTest::qWait(300);
    // A client that arrives after all others have left must again get H.264 at 640x480.
    QCOMPARE(probe(sim.rtspUrl()), QStringLiteral("h264 640x480"));
}

void tst_CamSimRtsp::timeStampSurvivesEncoding()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--stamp-time")}, &error), qPrintable(error));
    // before and after bracket the whole ffmpeg run, so a millisecond epoch stamp drawn during the
    // run must fall between them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Skip the first frames so the picture has settled after the key frame.
    const Run r = runTool(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rtsp_transport"),
                           QStringLiteral("tcp"), QStringLiteral("-i"), sim.rtspUrl(), QStringLiteral("-vf"),
                           QStringLiteral("select=gte(n\\,10)"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                           QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("rgb24"), QStringLiteral("-")});
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(r.exitCode, 0);
    // A single rgb24 frame at 640x480 is 640*480*3 = 921600 bytes.
    QCOMPARE(r.out.size(), 640 * 480 * 3);
    uint64_t stamp = 0;
    // The stride is 640*3 = 1920 bytes per row, since rawvideo output has no padding.
    QVERIFY(TimeStamp::read(reinterpret_cast<const uint8_t *>(r.out.constData()), 640, 480, 640 * 3, stamp));
    QVERIFY2(qint64(stamp) >= before && qint64(stamp) <= after,
             qPrintable(QStringLiteral("%1 not in %2 … %3").arg(stamp).arg(before).arg(after)));
}

void tst_CamSimRtsp::portInUseIsReported()
{
    CamSimProcess first;
    QString error;
    QVERIFY2(first.startLoopback({}, &error), qPrintable(error));
    QProcess second;
    // The second simulator asks for the same address and RTSP port, with control port 0, so only
    // the RTSP bind can collide.
    second.start(QStringLiteral(CAMSIM_BIN), {QStringLiteral("--address"), first.address(), QStringLiteral("--rtsp-port"),
                                               QString::number(first.rtspPort()), QStringLiteral("--control-port"),
                                               QStringLiteral("0")});
    QVERIFY(second.waitForFinished(20000));
    QVERIFY(second.exitCode() != 0);
    // The second simulator exits nonzero, prints nothing on stdout and explains itself on stderr.
    QVERIFY(second.readAllStandardOutput().isEmpty()); // no ready line
    QVERIFY(second.readAllStandardError().contains("cannot listen for RTSP"));
}

// Several cameras: /camK_i for every camera K and stream i, each one
// playing; paths beyond the cameras or the streams are answered 404.
void tst_CamSimRtsp::severalCamerasEachPathPlays()
{
    CamSimProcess sim;
    QString error;
    // Three cameras with two streams each serve /cam0_0 through /cam2_1, all behind one login.
    QVERIFY2(sim.startLoopback({QStringLiteral("--cameras"), QStringLiteral("3"), QStringLiteral("--streams"),
                                QStringLiteral("2"), QStringLiteral("--user"), QStringLiteral("operator"),
                                QStringLiteral("--password"), QStringLiteral("secret")},
                               &error),
             qPrintable(error));
    // Inserts "operator:<password>@" after the scheme. The password goes in unencoded, so only
    // plain passwords such as "secret" work here.
    auto withLogin = [&](int camera, int mount, const char *password) {
        QString url = sim.cameraRtspUrl(camera, mount);
        return url.replace(QStringLiteral("rtsp://"), QStringLiteral("rtsp://operator:%1@").arg(QLatin1String(password)));
    };
    const QList<QPair<int, int>> served{{0, 0}, {1, 0}, {2, 1}, {1, 1}};
    for (const auto &p : served) {
        QString probed;
        QStringList complaints;
        for (int attempt = 0; attempt < 3 && probed.isEmpty(); ++attempt) {
            QByteArray err;
            probed = probe(withLogin(p.first, p.second, "secret"), QStringLiteral("tcp"), &err);
            if (probed.isEmpty())
                complaints << QString::fromLocal8Bit(err).trimmed();
        }
        QVERIFY2(probed == QLatin1String("h264 640x480"),
                 qPrintable(QStringLiteral("/cam%1_%2: ").arg(p.first).arg(p.second) + probed + QStringLiteral(" | ")
                            + complaints.join(QStringLiteral(" | "))));
    }
    // Camera 3 and camera 64 lie beyond the three cameras, and stream 2 lies beyond the two
    // streams; each must get 404 even with a valid login.
    const QList<QPair<int, int>> notServed{{3, 0}, {1, 2}, {0, 2}, {64, 0}};
    for (const auto &p : notServed) {
        QByteArray err;
        QCOMPARE(probe(withLogin(p.first, p.second, "secret"), QStringLiteral("tcp"), &err), QString());
        QVERIFY2(err.contains("404"), qPrintable(QStringLiteral("/cam%1_%2: ").arg(p.first).arg(p.second) + QString::fromLocal8Bit(err)));
    }
    // A refused login names the camera of its path.
    QCOMPARE(probe(withLogin(2, 0, "wrong")), QString());
    // findEvent returns the first matching event in the file, so this relies on the "wrong" probe
    // being the only failed login of the run.
    const QJsonObject refused = sim.findEvent([](const QJsonObject &e) {
        return e.value(QStringLiteral("type")).toString() == QLatin1String("rtsp-login-failed");
    });
    // The default of -1 makes a missing camera field fail the comparison.
    QCOMPARE(refused.value(QStringLiteral("camera")).toInt(-1), 2);
    QCOMPARE(refused.value(QStringLiteral("path")).toString(), QStringLiteral("/cam2_0"));
}

// Readers of the same stream index on different cameras watch one pipeline
// (one encoder): the simulator starts a single one for all of them.
void tst_CamSimRtsp::severalCamerasShareOneEncoder()
{
    CamSimProcess sim;
    QString error;
    QVERIFY2(sim.startLoopback({QStringLiteral("--cameras"), QStringLiteral("4")}, &error), qPrintable(error));
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    // A single ffmpeg opens /camK_0 for K = 0…3 as four inputs and maps the video of each, so all
    // four readers are active at once for 3 s.
    for (int k = 0; k < 4; ++k)
        args << QStringLiteral("-rtsp_transport") << QStringLiteral("tcp") << QStringLiteral("-i") << sim.cameraRtspUrl(k);
    for (int k = 0; k < 4; ++k)
        args << QStringLiteral("-map") << QStringLiteral("%1:v").arg(k);
    args << QStringLiteral("-t") << QStringLiteral("3") << QStringLiteral("-f") << QStringLiteral("null")
         << QStringLiteral("-");
    const Run r = runTool(QStringLiteral("ffmpeg"), args);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(!r.err.contains("corrupt"), r.err.constData());
    const QString log = sim.standardError();
    // Four concurrent readers of stream 0 must produce exactly one "video pipeline started" line
    // in the simulator's stderr.
    QCOMPARE(log.count(QStringLiteral("video pipeline started")), 1);
}

QTEST_GUILESS_MAIN(tst_CamSimRtsp)
#include "tst_CamSimRtsp.moc"
