// Coefficient files as the operator may pick them: any bytes, any line ends,
// numbers or not, too few or too many lines.
//
// Input: the file's bytes. They are parsed from a text stream over memory
// and, through a real file, by loadCoefficientFile; both must give one and
// the same 90-byte payload, whose 45 entries are the first 45 lines' values.

#include "DownloadFiles.h"

#include <QBuffer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_coefficients: %s\n", what);
    abort();
}


// Qt's own warnings about rejected input (corrupt zlib data, unknown stored
// types) would print for most inputs and slow the run to a crawl; a fatal
// message still aborts, and that is a finding.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.*=false"));
    qInstallMessageHandler(dropMessage);
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // Opened like the file (text mode), so both see the same line ends.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    const QByteArray fromStream = coefficientPayload(in);
    if (fromStream.size() != kCoeffPayloadSize)
        fail("the payload is not 90 bytes");

    const QString path = folder->filePath(QStringLiteral("coefficients.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            fail("cannot write the input file");
    }
    const DownloadPayload fromFile = loadCoefficientFile(path);
    if (!fromFile.ok || fromFile.data.size() != kCoeffPayloadSize)
        fail("a readable coefficient file was refused or gave another size");
    if (fromFile.data != fromStream)
        fail("the file and the stream gave different payloads");
    return 0;
}
