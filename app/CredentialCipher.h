#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Small reversible cipher for the remembered stream password in "Sorvik.ini".
//
// Cipher text: version byte 0x03, flags byte (0x01 compressed, 0x02 CRC-16,
// 0x04 SHA-1), then the body "random byte, integrity block, payload",
// enciphered with the 8 key bytes in a chained XOR. This only obscures the
// password: anyone who knows the key (the built-in default is in the source)
// can read it back. The key can be replaced with SORVIK_CIPHER_KEY.
class CredentialCipher
{
public:
    // Key used when SORVIK_CIPHER_KEY is not set.
    static constexpr quint64 DEFAULT_KEY = 0x3A9C5D17E2B8406FULL;
    // Environment variable that replaces the built-in key (decimal or 0x-hex).
    static constexpr const char *KEY_ENV = "SORVIK_CIPHER_KEY";

    static constexpr char VERSION = 0x03;
    enum Flags { FLAG_COMPRESSED = 0x01, FLAG_CRC16 = 0x02, FLAG_SHA1 = 0x04 };
    enum Compression { COMPRESS_IF_SHORTER = 0, COMPRESS_ALWAYS = 1, COMPRESS_NEVER = 2 };
    enum Integrity { INTEGRITY_NONE = 0, INTEGRITY_CRC16 = 1, INTEGRITY_SHA1 = 2 };
    enum Error { ERROR_NONE = 0, ERROR_NO_KEY = 1, ERROR_VERSION = 2, ERROR_INTEGRITY = 3 };

    explicit CredentialCipher(quint64 key);

    // The key for the settings file: SORVIK_CIPHER_KEY when it holds a valid
    // 64-bit number, the built-in DEFAULT_KEY otherwise.
    static quint64 configuredKey();

    QString encodeText(const QString &text);
    QString decodeText(const QString &text);

    // What a password entry of the settings file holds. Only a text shaped
    // like a cipher text (Base64 of version 0x03, known flags) is taken for
    // one; anything else was typed in clear. A cipher text that does not
    // decode (another key, damage) is Foreign: it is nobody's password here,
    // and it must neither be sent nor stored again as if it were one.
    enum StoredKind { STORED_EMPTY, STORED_ENCIPHERED, STORED_FOREIGN, STORED_CLEAR };
    struct Stored
    {
        StoredKind kind = STORED_EMPTY;
        QString password;   // the plain password for ENCIPHERED and CLEAR
    };
    Stored readStored(const QString &text);
    static bool looksEnciphered(const QString &text);
    QByteArray encodeBytes(const QByteArray &plain);
    QByteArray decodeBytes(const QByteArray &cipher);

    void setCompressionMode(int mode) { compressionMode = mode; }
    void setIntegrityMode(int mode) { integrityMode = mode; }
    int lastError() const { return error; }

    // CRC-16 of ISO 3309 (HDLC FCS); 0x906E over "123456789".
    static quint16 crc16(const QByteArray &data);

private:
    QByteArray keyBytes;
    int compressionMode = COMPRESS_IF_SHORTER;
    int integrityMode = INTEGRITY_CRC16;
    int error = ERROR_NONE;
};
