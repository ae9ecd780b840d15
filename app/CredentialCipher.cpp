/*
 * Turns a password into a versioned, obscured byte string and back. encodeBytes may compress the
 * plain bytes, puts a CRC-16 or SHA-1 of the result and one random byte in front of them, runs a
 * chained XOR with the eight key bytes, and prefixes the version and flags bytes. decodeBytes
 * undoes these steps in reverse order and records the outcome in error, which readStored reads
 * straight afterwards. The text methods wrap the byte methods in UTF-8 and Base64, and
 * looksEnciphered judges a text by its shape and header alone, without the key.
 */
#include "CredentialCipher.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcCipher, "sorvik.cipher")

namespace {

// Byte counts of the cipher text's parts: the CRC block, the SHA-1 block, and the unenciphered
// version-plus-flags header.
constexpr int CRC_SIZE = 2;
constexpr int SHA1_SIZE = 20;
constexpr int HEADER_SIZE = 2;
// zlib never inflates by more than this factor; a larger length prefix is corrupt.
constexpr qint64 ZLIB_MAX_RATIO = 1032;

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

} // namespace

// Splits the key into keyBytes, least significant byte first: key 0x0102030405060708 gives
// keyBytes[0] = 0x08 and keyBytes[7] = 0x01. Eight bytes are always set here, so the empty-key
// checks in encodeBytes and decodeBytes do not fire for a cipher built this way.
CredentialCipher::CredentialCipher(quint64 key)
{
    keyBytes.resize(8);
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = char((key >> (8 * i)) & 0xFF);
}

quint64 CredentialCipher::configuredKey()
{
    // Trimmed, so surrounding white space in the variable neither counts as a value nor breaks the
    // parse; unset or blank falls back to DEFAULT_KEY.
    const QByteArray text = qgetenv(KEY_ENV).trimmed();
    if (text.isEmpty())
        return DEFAULT_KEY;
    bool ok = false;
    // Base 0 follows C's prefixes: "0x1F" is read as hex, a leading 0 as octal, anything else as
    // decimal. A value beyond 64 bits or with stray characters sets ok to false.
    const quint64 key = text.toULongLong(&ok, 0);
    if (!ok) {
        // Never echo the value: it is a secret.
        qCWarning(lcCipher) << KEY_ENV << "is not a 64-bit number; using the built-in key";
        return DEFAULT_KEY;
    }
    return key;
}

// Computed over the whole array. decodeBytes recomputes it over the payload after the two stored
// bytes are removed, so both sides checksum the same bytes.
quint16 CredentialCipher::crc16(const QByteArray &data)
{
    return qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309);
}

QByteArray CredentialCipher::encodeBytes(const QByteArray &plain)
{
    if (keyBytes.isEmpty()) {
        qCWarning(lcCipher, "No key set.");
        error = ERROR_NO_KEY;
        return QByteArray();
    }

    QByteArray payload = plain;
    char flags = 0;
    // COMPRESS_NEVER takes neither branch. qCompress adds a 4-byte length prefix plus zlib's own
    // framing, so a short password such as 8 bytes comes out longer, and COMPRESS_IF_SHORTER then
    // keeps it plain with the flag clear.
    if (compressionMode == COMPRESS_ALWAYS) {
        payload = qCompress(payload, 9);
        flags |= FLAG_COMPRESSED;
    } else if (compressionMode == COMPRESS_IF_SHORTER) {
        const QByteArray packed = qCompress(payload, 9);
        if (packed.size() < payload.size()) {
            payload = packed;
            flags |= FLAG_COMPRESSED;
        }
    }

    QByteArray block;
    // The integrity block covers the payload as stored, that is, after compression. The CRC goes
    // in high byte first, so 0x906E becomes 0x90, 0x6E. INTEGRITY_NONE leaves block empty and sets
    // no integrity flag.
    if (integrityMode == INTEGRITY_CRC16) {
        const quint16 crc = crc16(payload);
        block.append(char(crc >> 8)).append(char(crc & 0xFF));
        flags |= FLAG_CRC16;
    } else if (integrityMode == INTEGRITY_SHA1) {
        block = sha1(payload);
        flags |= FLAG_SHA1;
    }

    QByteArray body;
    body.reserve(1 + block.size() + payload.size());
    // The random first byte feeds the chain, so every later cipher byte depends on it and the same
    // password enciphers differently on each call. decodeBytes drops it after deciphering.
    body.append(char(QRandomGenerator::global()->generate() & 0xFF));
    body.append(block).append(payload);

    // Each output byte is the plain byte XOR the key byte at position i modulo 8 XOR the previous
    // output byte. With key bytes 0x01 and 0x02, the body 0x10, 0x41 becomes 0x11, then 0x41 ^
    // 0x02 ^ 0x11 = 0x52.
    unsigned char prev = 0;
    for (int i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i])
                                ^ static_cast<unsigned char>(keyBytes[i % 8]) ^ prev;
        body[i] = char(c);
        prev = c;
    }

    error = ERROR_NONE;
    QByteArray out;
    out.reserve(HEADER_SIZE + body.size());
    // Version and flags stay unenciphered so looksEnciphered and decodeBytes can read them without
    // the key. An empty plain with CRC still gives 2 + 1 + 2 = 5 bytes.
    out.append(VERSION).append(flags).append(body);
    return out;
}

QByteArray CredentialCipher::decodeBytes(const QByteArray &cipher)
{
    if (keyBytes.isEmpty()) {
        qCWarning(lcCipher, "No key set.");
        error = ERROR_NO_KEY;
        return QByteArray();
    }
    // Header plus the random byte is the shortest body that can be deciphered.
    if (cipher.size() < HEADER_SIZE + 1)
        return QByteArray();
    if (cipher[0] != VERSION) {
        error = ERROR_VERSION;
        qCWarning(lcCipher, "Invalid version or not a cyphertext.");
        return QByteArray();
    }

    const unsigned char flags = static_cast<unsigned char>(cipher[1]);
    QByteArray body = cipher.mid(HEADER_SIZE);
    unsigned char prev = 0;
    // Here prev is the incoming cipher byte, mirroring encodeBytes: 0x11, 0x52 with key bytes
    // 0x01, 0x02 gives back 0x10, then 0x52 ^ 0x11 ^ 0x02 = 0x41.
    for (int i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        body[i] = char(c ^ prev ^ static_cast<unsigned char>(keyBytes[i % 8]));
        prev = c;
    }
    body.remove(0, 1);   // the random byte

    // CRC is checked when its flag is set, and SHA-1 only otherwise; encodeBytes never sets both.
    // A block shorter than its size, or a mismatch such as a wrong key produces, gives
    // ERROR_INTEGRITY. With no integrity flag, a wrong key goes undetected here.
    if (flags & FLAG_CRC16) {
        if (body.size() < CRC_SIZE) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
        const quint16 stored = quint16((static_cast<unsigned char>(body[0]) << 8)
                                       | static_cast<unsigned char>(body[1]));
        body.remove(0, CRC_SIZE);
        if (crc16(body) != stored) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
    } else if (flags & FLAG_SHA1) {
        if (body.size() < SHA1_SIZE) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
        const QByteArray stored = body.left(SHA1_SIZE);
        body.remove(0, SHA1_SIZE);
        if (sha1(body) != stored) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
    }

    if (flags & FLAG_COMPRESSED) {
        // A length prefix no zlib stream of this size can reach means the data
        // is corrupt; refuse it instead of letting qUncompress allocate for it.
        if (body.size() < 4) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
        // qCompress output starts with the uncompressed length as a 4-byte big-endian number; it
        // is read here only to bound it.
        const quint32 declared = (quint32(static_cast<unsigned char>(body[0])) << 24)
                                 | (quint32(static_cast<unsigned char>(body[1])) << 16)
                                 | (quint32(static_cast<unsigned char>(body[2])) << 8)
                                 | quint32(static_cast<unsigned char>(body[3]));
        // A 14-byte body allows at most 1032 * 10 + 64 = 10384 declared bytes, so a prefix
        // declaring a million is refused before anything is allocated.
        if (qint64(declared) > ZLIB_MAX_RATIO * (body.size() - 4) + 64) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
        const QByteArray plain = qUncompress(body);
        // qUncompress gives empty on failure. Empty together with a declared length of zero is a
        // genuinely empty password.
        if (plain.isEmpty() && declared != 0) {
            error = ERROR_INTEGRITY;
            return QByteArray();
        }
        body = plain;
    }

    error = ERROR_NONE;
    return body;
}

QString CredentialCipher::encodeText(const QString &text)
{
    // UTF-8 first, then Base64. Base64 is pure ASCII, so Latin-1 holds it exactly.
    return QString::fromLatin1(encodeBytes(text.toUtf8()).toBase64());
}

QString CredentialCipher::decodeText(const QString &text)
{
    // Strict Base64: any character outside the alphabet gives no result. That, like a failed
    // decodeBytes, yields an empty string, so the return value alone does not tell the two apart.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    return QString::fromUtf8(decodeBytes(*decoded));
}

bool CredentialCipher::looksEnciphered(const QString &text)
{
    const int n = text.size();
    // Base64 comes in groups of four characters. A 13-byte cipher text, such as an 8-byte password
    // with CRC, gives 20 characters.
    if (n < 4 || n % 4 != 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const bool alphabet = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                              || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                              || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                              || c == QLatin1Char('/');
        // Padding: the last one or two characters, nothing but padding after it.
        const bool padding = c == QLatin1Char('=') && i >= n - 2 && (i == n - 1 || text.at(n - 1) == QLatin1Char('='));
        if (!alphabet && !padding)
            return false;
    }
    // Once the shape is checked, the lenient decoder yields the same bytes. Only the header is
    // judged: any flag bit outside the three known ones means the text is not one of these cipher
    // texts.
    const QByteArray decoded = QByteArray::fromBase64(text.toLatin1());
    if (decoded.size() < HEADER_SIZE + 1)
        return false;
    const unsigned char flags = static_cast<unsigned char>(decoded.at(1));
    return decoded.at(0) == VERSION && (flags & ~(FLAG_COMPRESSED | FLAG_CRC16 | FLAG_SHA1)) == 0;
}

CredentialCipher::Stored CredentialCipher::readStored(const QString &text)
{
    Stored stored;
    if (text.isEmpty())
        return stored;
    if (!looksEnciphered(text)) {
        stored.kind = STORED_CLEAR;
        stored.password = text;
        return stored;
    }
    // looksEnciphered already guaranteed at least three decoded bytes, so error reflects this
    // decode. A version, integrity or decompression failure, as with another key's text under CRC,
    // yields STORED_FOREIGN. An empty deciphered password still counts as ENCIPHERED.
    const QByteArray plain = decodeBytes(QByteArray::fromBase64(text.toLatin1()));
    if (error != ERROR_NONE) {
        stored.kind = STORED_FOREIGN;
        return stored;
    }
    stored.kind = STORED_ENCIPHERED;
    stored.password = QString::fromUtf8(plain);
    return stored;
}
