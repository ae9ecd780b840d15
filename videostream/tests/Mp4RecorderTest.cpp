#include "Mp4Recorder.h"
#include "RecordWriter.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <csignal>
#include <mutex>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 160;
constexpr int Height = 120;
constexpr int Fps = 30;
constexpr int Gop = 10;
const AVRational RtpTimeBase{1, 90000};

// What the RTSP demuxer hands over: Annex B parameter sets as extradata and
// packets time-stamped in the 90 kHz RTP clock.
struct EncodedClip
{
    AVFormatContext* holder = nullptr; // owns the stream the recorder reads from
    AVStream* stream = nullptr;
    std::vector<AVPacket*> packets;

    ~EncodedClip()
    {
        for (AVPacket* packet : packets)
            av_packet_free(&packet);
        avformat_free_context(holder);
    }
};

bool encode(EncodedClip& clip, int frames, int64_t firstPts)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = Width;
    encoder->height = Height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, Fps};
    encoder->framerate = AVRational{Fps, 1};
    encoder->gop_size = Gop;
    encoder->keyint_min = Gop;
    encoder->max_b_frames = 0;
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Key frames exactly every Gop pictures, each picture out at once.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "x264-params", "scenecut=0", 0);
    const int rc = avcodec_open2(encoder, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        avcodec_free_context(&encoder);
        return false;
    }
    if (!clip.holder) {
        clip.holder = avformat_alloc_context();
        clip.stream = avformat_new_stream(clip.holder, nullptr);
        avcodec_parameters_from_context(clip.stream->codecpar, encoder);
        clip.stream->time_base = RtpTimeBase;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = Width;
    frame->height = Height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, RtpTimeBase);
            packet->pts += firstPts;
            packet->dts += firstPts;
            clip.packets.push_back(av_packet_clone(packet));
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(frame);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + 3 * i);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < Height / 2; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], 128, Width / 2);
        frame->pts = i;
        avcodec_send_frame(encoder, frame);
        drain();
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return true;
}

struct FileSummary
{
    bool opened = false;
    QString codec;
    int width = 0;
    int height = 0;
    int packets = 0;
    bool firstIsKey = false;
    bool dtsIncreasing = true;
    double durationSeconds = 0;
    int decodedFrames = 0;
    int decodeErrors = 0;
};

// Reads a file back the way a player would: demux and decode every picture.
FileSummary readBack(const QString& path)
{
    FileSummary summary;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return summary;
    summary.opened = true;
    avformat_find_stream_info(input, nullptr);
    AVStream* stream = input->streams[0];
    summary.codec = QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
    summary.width = stream->codecpar->width;
    summary.height = stream->codecpar->height;
    if (input->duration != AV_NOPTS_VALUE)
        summary.durationSeconds = input->duration / double(AV_TIME_BASE);
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t lastDts = INT64_MIN;
    auto receive = [&] {
        int rc;
        while ((rc = avcodec_receive_frame(decoder, frame)) == 0) {
            ++summary.decodedFrames;
            if (frame->decode_error_flags)
                ++summary.decodeErrors;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input, packet) == 0) {
        if (summary.packets == 0)
            summary.firstIsKey = packet->flags & AV_PKT_FLAG_KEY;
        ++summary.packets;
        if (packet->dts != AV_NOPTS_VALUE) {
            if (packet->dts <= lastDts)
                summary.dtsIncreasing = false;
            lastDts = packet->dts;
        }
        if (avcodec_send_packet(decoder, packet) < 0)
            ++summary.decodeErrors;
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return summary;
}

// Reads a pipe until its writer closes it.
QByteArray drainPipe(int reader)
{
    QByteArray received;
    for (;;) {
        char buffer[65536];
        pollfd wait{reader, POLLIN, 0};
        if (::poll(&wait, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, int(n));
    }
    return received;
}

// Counts the writer's ends by itself.
std::function<void(const RecordWriter::Event&)> countEnds(std::atomic<int>& ends)
{
    return [&ends](const RecordWriter::Event& event) {
        if (event.kind == RecordWriter::Event::Kind::Ended)
            ++ends;
    };
}

// A writer held up by a busy machine's scheduler, not by its disk, gets up
// to maxMs to bring its queue down to at most `packets`.
void waitForQueueAtMost(const RecordWriter& writer, int packets, int maxMs)
{
    for (int waited = 0; waited < maxMs && writer.queuedPackets() > packets; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

class Mp4RecorderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAtNextKeyFrameAndPlays_data();
    void startsAtNextKeyFrameAndPlays();
    void continuesTimelineAfterReconnection();
    void pathIsAlwaysALocalFile();
    void uncreatableFileIsRefused();
    void fileWithoutPictureIsRemoved();
    void otherPictureSizeEndsTheFile();
    void packetWithoutPictureIsSkipped();
    void fileCutShortPlaysUpToItsLastFragment();
    void writeErrorEndsTheFile();
    void missingKeyFrameEndsTheFile();
    void writerThreadWritesTheStream();
    void writerThatFallsBehindEndsAsDiskTooSlow();
    void stopAndAnEndByItself_data();
    void stopAndAnEndByItself();
    void writerTellsWhenTheTailCannotBeWritten();
    void preloadedPacketsGoFirstBeyondTheBounds();
    void writerReportsAWriteError();
    void writerBehindASlowDiskClosesInTheBackground();

private:
    // Keeps what a pipe received as a file of that name, for reading back.
    QString saveReceived(const QByteArray& received, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(received);
        return path;
    }

    QTemporaryDir m_dir;
};

void Mp4RecorderTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A reader that goes away is a write error, not the end of the test.
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are noise here
    if (!avcodec_find_encoder_by_name("libx264"))
        QSKIP("FFmpeg has no libx264 to make test packets with");
}

void Mp4RecorderTest::startsAtNextKeyFrameAndPlays_data()
{
    QTest::addColumn<int>("firstPacket");
    QTest::addColumn<int>("expectedPackets");
    QTest::newRow("from a key frame") << 0 << 60;
    QTest::newRow("mid group: waits for the next key frame") << 3 << 60 - Gop;
    QTest::newRow("just before a key frame") << Gop - 1 << 60 - Gop;
}

void Mp4RecorderTest::startsAtNextKeyFrameAndPlays()
{
    QFETCH(int, firstPacket);
    QFETCH(int, expectedPackets);
    EncodedClip clip;
    QVERIFY(encode(clip, 60, 123456789));
    QCOMPARE(int(clip.packets.size()), 60);

    const QString path = m_dir.filePath(QStringLiteral("clip %1.mp4").arg(firstPacket));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    for (size_t i = size_t(firstPacket); i < clip.packets.size(); ++i)
        recorder.write(clip.packets[i], clip.stream);
    QCOMPARE(recorder.packetsWritten(), int64_t(expectedPackets));
    recorder.finish();
    QVERIFY(!recorder.isOpen());

    const FileSummary file = readBack(path);
    QVERIFY(file.opened);
    QCOMPARE(file.codec, QStringLiteral("h264"));
    QCOMPARE(file.width, Width);
    QCOMPARE(file.height, Height);
    QCOMPARE(file.packets, expectedPackets);
    QVERIFY(file.firstIsKey);
    QVERIFY(file.dtsIncreasing);
    QCOMPARE(file.decodedFrames, expectedPackets);
    QCOMPARE(file.decodeErrors, 0);
    // The file starts at its first picture, whatever the RTP clock read.
    QVERIFY2(qAbs(file.durationSeconds - expectedPackets / double(Fps)) < 0.1,
             qPrintable(QString::number(file.durationSeconds)));
}

void Mp4RecorderTest::continuesTimelineAfterReconnection()
{
    EncodedClip first;
    QVERIFY(encode(first, 30, 900000));
    EncodedClip second;
    QVERIFY(encode(second, 30, 0)); // a new session: its clock starts lower

    const QString path = m_dir.filePath(QStringLiteral("reconnected.mp4"));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    for (AVPacket* packet : first.packets)
        recorder.write(packet, first.stream);
    recorder.restartTimeline();
    // The new session's first packets arrive before its key frame.
    for (size_t i = 5; i < second.packets.size(); ++i)
        recorder.write(second.packets[i], second.stream);
    recorder.finish();

    const FileSummary file = readBack(path);
    QVERIFY(file.opened);
    QCOMPARE(file.packets, 30 + 30 - Gop);
    QVERIFY(file.dtsIncreasing);
    QCOMPARE(file.decodeErrors, 0);
    QCOMPARE(file.decodedFrames, file.packets);
    QVERIFY2(qAbs(file.durationSeconds - file.packets / double(Fps)) < 0.1,
             qPrintable(QString::number(file.durationSeconds)));
}

void Mp4RecorderTest::pathIsAlwaysALocalFile()
{
    // "data:" names an FFmpeg protocol; the recording must still land in a
    // file of exactly that name in the current folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    EncodedClip clip;
    QVERIFY(encode(clip, 20, 0));
    Mp4Recorder recorder;
    const bool opened = recorder.open("data:clip, {1}.mp4");
    if (opened) {
        for (AVPacket* packet : clip.packets)
            recorder.write(packet, clip.stream);
        recorder.finish();
    }
    QDir::setCurrent(previous);
    QVERIFY(opened);
    QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("data:clip, {1}.mp4"))));
    QCOMPARE(readBack(m_dir.filePath(QStringLiteral("data:clip, {1}.mp4"))).packets, 20);
}

void Mp4RecorderTest::uncreatableFileIsRefused()
{
    Mp4Recorder recorder;
    QVERIFY(!recorder.open(m_dir.filePath(QStringLiteral("no such folder/x.mp4")).toStdString()));
    QVERIFY(!recorder.isOpen());
    recorder.finish(); // harmless
}

void Mp4RecorderTest::fileWithoutPictureIsRemoved()
{
    EncodedClip clip;
    QVERIFY(encode(clip, 20, 0));
    const QString path = m_dir.filePath(QStringLiteral("empty.mp4"));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    QVERIFY(QFileInfo::exists(path));
    for (int i = 1; i < Gop; ++i) // no key frame among them
        recorder.write(clip.packets[size_t(i)], clip.stream);
    recorder.finish();
    QVERIFY(!QFileInfo::exists(path));
}

void Mp4RecorderTest::otherPictureSizeEndsTheFile()
{
    EncodedClip clip;
    QVERIFY(encode(clip, 20, 0));
    const QString path = m_dir.filePath(QStringLiteral("resized.mp4"));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    for (int i = 0; i < Gop; ++i)
        recorder.write(clip.packets[size_t(i)], clip.stream);
    clip.stream->codecpar->width = Width * 2;
    recorder.write(clip.packets[size_t(Gop)], clip.stream);
    QVERIFY(!recorder.isOpen());
    QCOMPARE(recorder.end(), Mp4Recorder::End::SizeChanged);
    QCOMPARE(QString::fromStdString(recorder.endText()), QStringLiteral("picture size changed"));
    const FileSummary file = readBack(path);
    QCOMPARE(file.packets, Gop);
    QCOMPARE(file.decodeErrors, 0);
}

void Mp4RecorderTest::packetWithoutPictureIsSkipped()
{
    EncodedClip clip;
    QVERIFY(encode(clip, 20, 0));
    const QString path = m_dir.filePath(QStringLiteral("parameter-sets.mp4"));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    // Parameter sets on their own between two pictures, as a server may send
    // them: the stream's extradata, time-stamped like a picture.
    AVPacket* loose = av_packet_alloc();
    QVERIFY(av_new_packet(loose, clip.stream->codecpar->extradata_size) == 0);
    std::memcpy(loose->data, clip.stream->codecpar->extradata,
                size_t(clip.stream->codecpar->extradata_size));
    for (size_t i = 0; i < clip.packets.size(); ++i) {
        recorder.write(clip.packets[i], clip.stream);
        if (i == 4) {
            loose->pts = loose->dts = clip.packets[i]->dts + 1500;
            recorder.write(loose, clip.stream);
        }
    }
    av_packet_free(&loose);
    recorder.finish();
    const FileSummary file = readBack(path);
    QCOMPARE(file.packets, 20);
    QCOMPARE(file.decodedFrames, 20);
    QCOMPARE(file.decodeErrors, 0);
}

void Mp4RecorderTest::fileCutShortPlaysUpToItsLastFragment()
{
    // What a crash leaves behind: the file as it is on disk while the
    // recorder is still writing it, never finished.
    EncodedClip clip;
    QVERIFY(encode(clip, 6 * Gop + 3, 0));
    const QString path = m_dir.filePath(QStringLiteral("cut short.mp4"));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    for (AVPacket* packet : clip.packets)
        recorder.write(packet, clip.stream);
    QVERIFY(recorder.bytesWritten() > 0);
    QVERIFY(recorder.secondsWritten() > (6 * Gop - 1) / double(Fps));
    const QString copy = m_dir.filePath(QStringLiteral("as the crash left it.mp4"));
    QVERIFY(QFile::copy(path, copy));
    recorder.finish();

    const FileSummary cut = readBack(copy);
    QVERIFY(cut.opened);
    // Every group of pictures up to the last key frame is a finished fragment.
    QVERIFY2(cut.decodedFrames >= 6 * Gop, qPrintable(QString::number(cut.decodedFrames)));
    QCOMPARE(cut.decodeErrors, 0);
    QVERIFY(cut.firstIsKey);

    const FileSummary whole = readBack(path);
    QCOMPARE(whole.decodedFrames, 6 * Gop + 3);
    QVERIFY2(qAbs(whole.durationSeconds - (6 * Gop + 3) / double(Fps)) < 0.1,
             qPrintable(QString::number(whole.durationSeconds)));
}

void Mp4RecorderTest::writeErrorEndsTheFile()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to stand for a full disk");
    EncodedClip clip;
    QVERIFY(encode(clip, 2 * Gop, 0));
    Mp4Recorder recorder;
    QVERIFY(recorder.open("/dev/full"));
    for (AVPacket* packet : clip.packets)
        recorder.write(packet, clip.stream);
    QVERIFY(!recorder.isOpen());
    QCOMPARE(recorder.end(), Mp4Recorder::End::WriteFailed);
    QCOMPARE(QString::fromStdString(recorder.endText()), QString::fromUtf8(std::strerror(ENOSPC)));
}

void Mp4RecorderTest::missingKeyFrameEndsTheFile()
{
    EncodedClip clip;
    QVERIFY(encode(clip, Gop, 0));
    const QString path = m_dir.filePath(QStringLiteral("no key frame.mp4"));
    Mp4Recorder recorder;
    QVERIFY(recorder.open(path.toStdString()));
    for (int i = 1; i < Gop; ++i)
        recorder.write(clip.packets[size_t(i)], clip.stream);
    QVERIFY(recorder.isOpen());
    // The camera goes on without a key frame for longer than the recorder waits.
    AVPacket* late = av_packet_clone(clip.packets[1]);
    const int64_t wait = int64_t(Mp4Recorder::NoKeyFrameSeconds) * RtpTimeBase.den;
    late->pts += wait;
    late->dts += wait;
    recorder.write(late, clip.stream);
    av_packet_free(&late);
    QVERIFY(!recorder.isOpen());
    QCOMPARE(recorder.end(), Mp4Recorder::End::NoKeyFrame);
    QCOMPARE(QString::fromStdString(recorder.endText()), QStringLiteral("no key frame arrived"));
    QVERIFY(!QFileInfo::exists(path)); // it never held a picture
}

void Mp4RecorderTest::writerThreadWritesTheStream()
{
    EncodedClip clip;
    QVERIFY(encode(clip, 6 * Gop, 0));
    EncodedClip second;
    QVERIFY(encode(second, 2 * Gop, 0));
    const QString path = m_dir.filePath(QStringLiteral("through the writer.mp4"));
    std::atomic<int> ends{0};
    RecordWriter writer;
    writer.setObserver(countEnds(ends));
    QVERIFY(writer.open(path.toStdString()));
    for (AVPacket* packet : clip.packets)
        QVERIFY(writer.push(packet, clip.stream));
    writer.restartTimeline();
    for (AVPacket* packet : second.packets)
        QVERIFY(writer.push(packet, second.stream));
    writer.finish();
    QVERIFY(!writer.ended());
    QCOMPARE(writer.end(), RecordWriter::End::None);
    QCOMPARE(ends.load(), 0);
    QVERIFY(writer.bytesWritten() >= QFileInfo(path).size() / 2);
    QCOMPARE(writer.queuedPackets(), 0);

    const FileSummary file = readBack(path);
    QCOMPARE(file.decodedFrames, 8 * Gop);
    QCOMPARE(file.decodeErrors, 0);
    QVERIFY(file.dtsIncreasing);
}

void Mp4RecorderTest::writerThatFallsBehindEndsAsDiskTooSlow()
{
    // A disk that takes nothing: a pipe no one reads. Its buffer fills, the
    // writer thread blocks in write(), and the queue behind it overflows.
    const QString path = m_dir.filePath(QStringLiteral("stalled"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    EncodedClip clip;
    QVERIFY(encode(clip, 6 * Gop, 0));
    RecordWriter::Limits limits;
    limits.packets = 8;
    std::atomic<int> ends{0};
    RecordWriter writer(limits);
    writer.setObserver(countEnds(ends));
    QVERIFY(writer.open(path.toStdString()));
    // Never reading the pipe, push as much as fills it many times over; a
    // push that waited for the disk would never come back.
    int accepted = 0;
    bool refused = false;
    for (int round = 0; round < 200 && !refused; ++round) {
        for (AVPacket* packet : clip.packets) {
            // At a camera's pace, so that the writer keeps up until the
            // pipe is full, not just because pushing is faster than writing:
            // a writer that has not taken half its queue within a fifth of a
            // second is behind the disk, not behind a busy machine's
            // scheduler.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            waitForQueueAtMost(writer, limits.packets / 2, 200);
            AVPacket* later = av_packet_clone(packet);
            later->pts += int64_t(round) * 6 * Gop * 3000;
            later->dts += int64_t(round) * 6 * Gop * 3000;
            const bool taken = writer.push(later, clip.stream);
            av_packet_free(&later);
            if (!taken) {
                refused = true;
                break;
            }
            ++accepted;
        }
    }
    QVERIFY2(refused, qPrintable(QStringLiteral("%1 packets taken").arg(accepted)));
    // The writer wrote until the pipe (64 KiB) was full before it fell behind.
    QVERIFY2(writer.bytesWritten() >= 16384,
             qPrintable(QStringLiteral("%1 bytes written, %2 packets taken")
                            .arg(writer.bytesWritten())
                            .arg(accepted)));
    QCOMPARE(writer.end(), RecordWriter::End::DiskTooSlow);
    QCOMPARE(QString::fromStdString(writer.endText()), QStringLiteral("disk too slow"));
    QVERIFY(writer.peakQueuedPackets() <= limits.packets);

    // The end is told when it is decided, while the writer is still stuck
    // behind the disk with what it holds.
    QCOMPARE(ends.load(), 1);
    QVERIFY(writer.ended());
    QVERIFY(!writer.finishWithin(0));

    // Now let the pipe drain: everything taken before the end is written
    // out, then the file is closed.
    QByteArray received = drainPipe(reader);
    writer.finish();
    ::close(reader);
    QVERIFY(writer.ended());
    QCOMPARE(ends.load(), 1);
    QVERIFY(!writer.push(clip.packets[0], clip.stream));
    QCOMPARE(int64_t(received.size()), writer.bytesWritten());
    const FileSummary file = readBack(saveReceived(received, QStringLiteral("what the slow disk got.mp4")));
    QCOMPARE(file.decodedFrames, accepted);
    QCOMPARE(file.decodeErrors, 0);
}

void Mp4RecorderTest::stopAndAnEndByItself_data()
{
    QTest::addColumn<bool>("endFirst");
    QTest::newRow("the disk failed before the stop") << true;
    QTest::newRow("the stop came first") << false;
}

void Mp4RecorderTest::stopAndAnEndByItself()
{
    QFETCH(bool, endFirst);
    if (endFirst && !QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to stand for a full disk");
    EncodedClip clip;
    QVERIFY(encode(clip, 3 * Gop, 0));
    std::atomic<int> ends{0};
    RecordWriter writer;
    writer.setObserver(countEnds(ends));
    const QString path = m_dir.filePath(QStringLiteral("stopped.mp4"));
    QVERIFY(writer.open(endFirst ? std::string("/dev/full") : path.toStdString()));
    for (AVPacket* packet : clip.packets)
        writer.push(packet, clip.stream);
    if (endFirst)
        QTRY_VERIFY_WITH_TIMEOUT(writer.ended(), 10000);
    // The end that came first is what happened to the file; a stop after it
    // does not hide it, and a stop before any end leaves none.
    const RecordWriter::End before = writer.stop();
    QCOMPARE(before, endFirst ? RecordWriter::End::WriteFailed : RecordWriter::End::None);
    QVERIFY(!writer.push(clip.packets[0], clip.stream));
    writer.finish();
    QCOMPARE(ends.load(), endFirst ? 1 : 0);
    QCOMPARE(writer.end(), before);
    if (!endFirst)
        QCOMPARE(readBack(path).decodedFrames, 3 * Gop);
}

void Mp4RecorderTest::writerTellsWhenTheTailCannotBeWritten()
{
    // A share that goes away while the writer is still writing out what it
    // held at the stop: the file lacks its tail, and the writer says so.
    const QString path = m_dir.filePath(QStringLiteral("share gone"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    EncodedClip clip;
    QVERIFY(encode(clip, 6 * Gop, 0));
    RecordWriter::Limits limits;
    limits.packets = 100000;
    std::mutex mutex;
    std::vector<RecordWriter::Event> events;
    RecordWriter writer(limits);
    writer.setObserver([&](const RecordWriter::Event& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    });
    QVERIFY(writer.open(path.toStdString()));
    for (int round = 0; round < 10; ++round) {
        for (AVPacket* packet : clip.packets) {
            AVPacket* later = av_packet_clone(packet);
            later->pts += int64_t(round) * 6 * Gop * 3000;
            later->dts += int64_t(round) * 6 * Gop * 3000;
            QVERIFY(writer.push(later, clip.stream));
            av_packet_free(&later);
        }
    }
    QCOMPARE(writer.stop(), RecordWriter::End::None);
    ::close(reader); // the writer's next write fails (EPIPE)
    writer.finish();
    std::lock_guard<std::mutex> lock(mutex);
    QVERIFY(!events.empty());
    QCOMPARE(events.back().kind, RecordWriter::Event::Kind::CloseFailed);
    QCOMPARE(QString::fromStdString(events.back().text), QString::fromUtf8(std::strerror(EPIPE)));
    for (const RecordWriter::Event& event : events)
        QVERIFY(event.kind != RecordWriter::Event::Kind::Ended);
    QCOMPARE(writer.end(), RecordWriter::End::None);
}

void Mp4RecorderTest::preloadedPacketsGoFirstBeyondTheBounds()
{
    // What a pre-event ring hands over at an alarm: more than the queue's
    // bound for a slow disk, all at once. That is not the disk falling behind.
    EncodedClip clip;
    QVERIFY(encode(clip, 6 * Gop, 0));
    auto parameters = StreamParameters::of(clip.stream);
    QVERIFY(parameters);
    std::vector<StreamPacket> ring;
    for (int i = 0; i < 4 * Gop; ++i)
        ring.emplace_back(clip.packets[size_t(i)], parameters, 1000000000LL + i * 33333333LL);

    const QString path = m_dir.filePath(QStringLiteral("preloaded.mp4"));
    RecordWriter::Limits limits;
    limits.packets = Gop;
    std::mutex mutex;
    std::vector<RecordWriter::Event> events;
    RecordWriter writer(limits);
    writer.setObserver([&](const RecordWriter::Event& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    });
    QVERIFY(writer.open(path.toStdString()));
    writer.preload(ring);
    QCOMPARE(writer.peakQueuedPackets(), 4 * Gop);
    QTRY_COMPARE_WITH_TIMEOUT(writer.queuedPackets(), 0, 10000);
    QVERIFY(!writer.ended());
    // Then live, at a camera's pace, within the usual bound.
    for (size_t i = 4 * Gop; i < clip.packets.size(); ++i) {
        waitForQueueAtMost(writer, Gop / 2, 5000);
        QVERIFY(writer.push(StreamPacket(clip.packets[i], parameters, 1000000000LL + int64_t(i) * 33333333LL)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.finish();
    QVERIFY(!writer.ended());

    const FileSummary file = readBack(path);
    QVERIFY(file.firstIsKey);
    QCOMPARE(file.decodedFrames, 6 * Gop);
    QCOMPARE(file.decodeErrors, 0);
    // The file's time is anchored at its first packet's arrival.
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events.front().kind, RecordWriter::Event::Kind::Anchored);
    QCOMPARE(events.front().anchorArrivalNs, int64_t(1000000000));
    QCOMPARE(events.front().anchorSeconds, 0.0);
}

void Mp4RecorderTest::writerReportsAWriteError()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to stand for a full disk");
    EncodedClip clip;
    QVERIFY(encode(clip, 3 * Gop, 0));
    std::atomic<int> ends{0};
    RecordWriter writer;
    writer.setObserver(countEnds(ends));
    QVERIFY(writer.open("/dev/full"));
    for (AVPacket* packet : clip.packets)
        writer.push(packet, clip.stream);
    QTRY_VERIFY_WITH_TIMEOUT(writer.ended(), 10000);
    QCOMPARE(ends.load(), 1);
    QCOMPARE(writer.end(), RecordWriter::End::WriteFailed);
    QCOMPARE(QString::fromStdString(writer.endText()), QString::fromUtf8(std::strerror(ENOSPC)));
    writer.finish();
}

void Mp4RecorderTest::writerBehindASlowDiskClosesInTheBackground()
{
    // More queued than the pipe holds, and no one reading yet: closing
    // cannot finish in time, and must not be waited for.
    const QString path = m_dir.filePath(QStringLiteral("slow share"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    EncodedClip clip;
    QVERIFY(encode(clip, 6 * Gop, 0));
    RecordWriter::Limits limits;
    limits.packets = 100000;
    RecordWriter writer(limits);
    QVERIFY(writer.open(path.toStdString()));
    constexpr int Rounds = 20;
    for (int round = 0; round < Rounds; ++round) {
        for (AVPacket* packet : clip.packets) {
            AVPacket* later = av_packet_clone(packet);
            later->pts += int64_t(round) * 6 * Gop * 3000;
            later->dts += int64_t(round) * 6 * Gop * 3000;
            QVERIFY(writer.push(later, clip.stream));
            av_packet_free(&later);
        }
    }
    QVERIFY(!writer.finishWithin(200));
    QVERIFY(!writer.push(clip.packets[0], clip.stream)); // closing: nothing more

    // The disk catches up: everything queued arrives, then the end of file.
    QByteArray received;
    for (;;) {
        char buffer[65536];
        pollfd wait{reader, POLLIN, 0};
        if (::poll(&wait, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, int(n));
    }
    ::close(reader);
    writer.finish();
    QVERIFY(!writer.ended());
    QCOMPARE(int64_t(received.size()), writer.bytesWritten());
    const QString copy = m_dir.filePath(QStringLiteral("what the share got.mp4"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(received);
    file.close();
    const FileSummary summary = readBack(copy);
    QCOMPARE(summary.decodedFrames, Rounds * 6 * Gop);
    QCOMPARE(summary.decodeErrors, 0);
}

QTEST_GUILESS_MAIN(Mp4RecorderTest)
#include "Mp4RecorderTest.moc"
