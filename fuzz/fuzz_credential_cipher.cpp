// The remembered password's cipher fed what a damaged or hostile
// "Sorvik.ini" may hold.
//
// Input: one mode byte, then the rest.
//   mode % 4 == 0: the rest is the stored text (Base64 or not) -> decodeText
//   mode % 4 == 1: the rest is raw cipher bytes -> decodeBytes
//   mode % 4 == 2: the rest is a body the harness wraps into a well-formed
//                  cipher text (valid version, integrity block computed over
//                  the body, flags from mode bits 2..4), so the payload that
//                  reaches the decompressor is arbitrary: corrupt zlib streams
//                  and any claimed uncompressed length, up to 4 GiB - 1
//   mode % 4 == 3: the rest is plain text; encode with the modes from bits
//                  2..5, decode, and it must come back unchanged
//
// Run it with -malloc_limit_mb (scripts/fuzz.sh uses 64): a claimed length
// must never turn into an allocation of that size.

#include "CredentialCipher.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_credential_cipher: %s\n", what);
    abort();
}

// The cipher's chained XOR, applied the way the encoder applies it.
QByteArray encipher(QByteArray body, quint64 key)
{
    unsigned char prev = 0;
    for (int i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i])
                                ^ static_cast<unsigned char>((key >> (8 * (i % 8))) & 0xFF) ^ prev;
        body[i] = char(c);
        prev = c;
    }
    return body;
}

QByteArray wrapBody(const QByteArray &payload, unsigned flags)
{
    QByteArray block;
    if (flags & CredentialCipher::FLAG_CRC16) {
        const quint16 crc = CredentialCipher::crc16(payload);
        block.append(char(crc >> 8)).append(char(crc & 0xFF));
    } else if (flags & CredentialCipher::FLAG_SHA1) {
        block = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }
    QByteArray body;
    body.append('\x5A').append(block).append(payload);
    QByteArray out;
    out.append(CredentialCipher::VERSION).append(char(flags));
    out.append(encipher(body, CredentialCipher::DEFAULT_KEY));
    return out;
}


// Qt's own warnings about rejected input (corrupt zlib data, unknown stored
// types) would print for most inputs and slow the run to a crawl; a fatal
// message still aborts, and that is a finding.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every rejected input would print a warning line.
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.*=false"));
    qInstallMessageHandler(dropMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned mode = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);

    switch (mode % 4) {
    case 0:
        cipher.decodeText(QString::fromUtf8(rest));
        break;
    case 1:
        cipher.decodeBytes(rest);
        break;
    case 2: {
        const unsigned flags = (mode >> 2) & 0x07;
        const QByteArray plain = cipher.decodeBytes(wrapBody(rest, flags));
        if (cipher.lastError() == CredentialCipher::ERROR_NONE
            && !(flags & CredentialCipher::FLAG_COMPRESSED) && plain != rest)
            fail("an intact uncompressed cipher text decoded to other bytes");
        // What came back was inflated from at most rest.size() bytes.
        if (qint64(plain.size()) > 1032LL * rest.size() + 64)
            fail("decoded more bytes than the compressed payload can hold");
        break;
    }
    case 3: {
        cipher.setCompressionMode(int((mode >> 2) & 0x03) % 3);
        cipher.setIntegrityMode(int((mode >> 4) & 0x03) % 3);
        const QString text = QString::fromUtf8(rest);
        const QString stored = cipher.encodeText(text);
        CredentialCipher reader(CredentialCipher::DEFAULT_KEY);
        if (reader.decodeText(stored) != text || reader.lastError() != CredentialCipher::ERROR_NONE)
            fail("encodeText/decodeText did not give the text back");
        break;
    }
    }
    return 0;
}
