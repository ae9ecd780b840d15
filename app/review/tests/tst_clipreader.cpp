// The clip reader on real fragmented MP4 files: every picture's time stamp,
// and any picture decoded in any order is the picture asked for (going back
// to the key frame before it when needed); a file cut short plays up to its
// last fragment; what is no clip is refused with a reason, and so is any
// file that is not MP4 or MOV whatever its name says, without anything
// else being opened or fetched.
#include "ClipReader.h"
#include "TestClip.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestClipReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString clip;   // 90 pictures, 30 a second, a key frame every 15

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = dir.filePath("clip.mp4");
        QString error;
        if (!TestClip::make(clip, TestClip::Options(), &error))
            QSKIP(qPrintable("no test clip: " + error));
    }

    void stampsAndKeyFrames()
    {
        ClipReader reader;
        QVERIFY2(reader.open(clip), qPrintable(reader.errorString()));
        QCOMPARE(reader.frameCount(), 90);
        QCOMPARE(reader.size(), QSize(320, 240));
        for (int n = 0; n < 90; ++n) {
            QVERIFY2(qAbs(reader.frameSeconds()[n] - n / 30.0) < 1e-6, qPrintable(QString::number(n)));
            QCOMPARE(reader.isKeyFrame(n), n % 15 == 0);
        }
    }

    void anyPictureInAnyOrder_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("one after another") << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("back within a group of pictures") << QList<int>{20, 19, 16, 15};
        QTest::newRow("back across key frames") << QList<int>{80, 10, 44, 3};
        QTest::newRow("forward past key frames") << QList<int>{1, 47, 88};
        QTest::newRow("the last, then the first") << QList<int>{89, 0, 89};
        QTest::newRow("the same twice") << QList<int>{33, 33, 34};
    }

    void anyPictureInAnyOrder()
    {
        QFETCH(QList<int>, order);
        ClipReader reader;
        QVERIFY(reader.open(clip));
        for (int n : order) {
            const QImage picture = reader.frame(n);
            QVERIFY2(!picture.isNull(), qPrintable(QString::number(n)));
            QCOMPARE(picture.size(), QSize(320, 240));
            QCOMPARE(TestClip::numberOf(picture), n);
        }
        QVERIFY(reader.frame(90).isNull());
        QVERIFY(reader.frame(-1).isNull());
    }

    // The grabber's files are fragmented so that a console killed while
    // writing leaves a file that plays up to its last whole fragment.
    void aFileCutShortPlaysToItsLastFragment()
    {
        QFile whole(clip);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        const QString cut = dir.filePath("cut.mp4");
        QFile part(cut);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(bytes.left(bytes.size() * 7 / 10));   // somewhere in the fifth of six fragments
        part.close();

        ClipReader reader;
        QVERIFY2(reader.open(cut), qPrintable(reader.errorString()));
        QVERIFY2(reader.frameCount() >= 45 && reader.frameCount() < 90, qPrintable(QString::number(reader.frameCount())));
        const int last = reader.frameCount() - 1;
        for (int n : {last, 0, last / 2, last - 1}) {
            const QImage picture = reader.frame(n);
            QCOMPARE(TestClip::numberOf(picture), n);
        }
    }

    void whatIsNoClipIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("no such file") << QByteArray() << false;
        QTest::newRow("a text file") << QByteArray("Time\tCenter\n1.0\t20.0\n") << true;
        QTest::newRow("an empty file") << QByteArray() << true;
    }

    void whatIsNoClipIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString path = dir.filePath(QStringLiteral("not-a-clip-%1.mp4").arg(QTest::currentDataTag()));
        if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        ClipReader reader;
        QVERIFY(!reader.open(path));
        QVERIFY(!reader.errorString().isEmpty());
        QCOMPARE(reader.frameCount(), 0);
        QVERIFY(reader.frame(0).isNull());
    }

    // A file named .mp4 is read as a clip only when it is one (MP4 or MOV):
    // a stream or a list that names other files or addresses is refused
    // before FFmpeg follows it, and nothing is connected to.
    void onlyMp4AndMovOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("MP4") << "mp4" << true;
        QTest::newRow("MOV") << "mov" << true;
        QTest::newRow("MPEG-TS named .mp4") << "mpegts" << false;
        QTest::newRow("HLS playlist naming a clip on disk") << "hls file" << false;
        QTest::newRow("HLS playlist naming a URL") << "hls url" << false;
        QTest::newRow("concat list naming a clip on disk") << "concat" << false;
    }

    void onlyMp4AndMovOpen()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        // Where a fetch would go: nothing may ever connect.
        QTcpServer web;
        QVERIFY(web.listen(QHostAddress::LocalHost, 0));
        const QString path = dir.filePath(QStringLiteral("said-to-be-a-clip-%1.mp4").arg(QTest::currentDataTag()));
        const QString stream = dir.filePath(QStringLiteral("stream.ts"));
        QString error;
        auto writeText = [&path](const QByteArray &text) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        if (kind == QLatin1String("mp4")) {
            QVERIFY(QFile::copy(clip, path));
        } else if (kind == QLatin1String("mov") || kind == QLatin1String("mpegts")) {
            QVERIFY2(TestClip::remux(clip, path, kind, &error), qPrintable(error));
        } else if (kind == QLatin1String("hls file")) {
            QVERIFY2(TestClip::remux(clip, stream, QStringLiteral("mpegts"), &error), qPrintable(error));
            QVERIFY(writeText("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + QFile::encodeName(stream)
                              + "\n#EXT-X-ENDLIST\n"));
        } else if (kind == QLatin1String("hls url")) {
            QVERIFY(writeText(QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n"
                                             "http://127.0.0.1:%1/stream.ts\n#EXT-X-ENDLIST\n")
                                  .arg(web.serverPort())
                                  .toUtf8()));
        } else if (kind == QLatin1String("concat")) {
            QVERIFY(writeText("ffconcat version 1.0\nfile '" + QFile::encodeName(QFileInfo(clip).fileName()) + "'\n"));
        }

        ClipReader reader;
        const bool opened = reader.open(path);
        QCOMPARE(opened, opens);
        if (opens) {
            QCOMPARE(reader.frameCount(), 90);
            QCOMPARE(TestClip::numberOf(reader.frame(47)), 47);
        } else {
            QCOMPARE(reader.errorString(), QStringLiteral("not an MP4 or MOV file"));
            QCOMPARE(reader.frameCount(), 0);
        }
        QVERIFY(!web.waitForNewConnection(100));
    }
};

QTEST_GUILESS_MAIN(TestClipReader)
#include "tst_clipreader.moc"
