// The stored-password cipher: format, integrity, compression and the key setting.
#include "CredentialCipher.h"

#include <QtTest>

// Pins down the stored-password cipher's byte format and its checks. Its output starts with a
// version byte and a flags byte, followed by a body enciphered by chained XOR with the 64-bit key:
// one random byte, an integrity value and the payload, compressed or not. Most cases encode and
// decode through one CredentialCipher and then read lastError(); two rebuild a body by hand to fix
// its layout. readStored sorts a settings-file entry into empty, enciphered, foreign or clear, and
// configuredKey reads the key from an environment variable.
class TestCredentialCipher : public QObject
{
    Q_OBJECT

private slots:
    // Fixes crc16 by its result on the usual check string, since the two hand-built bodies below
    // compute their CRCs with it.
    void crc16OfCheckString()
    {
        QCOMPARE(CredentialCipher::crc16("123456789"), quint16(0x906E));
    }

    // With the default modes an empty text still gets two header bytes, the random byte and a
    // two-byte CRC: 2 + 1 + 2 = 5, with only the CRC flag set.
    void emptyTextEncodesToFiveBytes()
    {
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        const QByteArray out = cipher.encodeBytes(QByteArray());
        QCOMPARE(out.size(), 5);
        QCOMPARE(out.at(0), char(0x03));
        QCOMPARE(out.at(1), char(CredentialCipher::FLAG_CRC16));
        // An empty result with ERROR_NONE is what tells this apart from a failed decode, which
        // also returns an empty array.
        QCOMPARE(cipher.decodeBytes(out), QByteArray());
        QCOMPARE(cipher.lastError(), int(CredentialCipher::ERROR_NONE));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("compressed");   // 1 yes, 0 no, -1 whichever is shorter
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("short") << QStringLiteral("pw") << 0;
        QTest::newRow("unicode") << QStringLiteral("p\u00e4ss \u4e2d@ x") << 0;
        // A fixed seed, so the long row is the same text on every run.
        QRandomGenerator random(7);
        QString longText;
        // Code points run from 0x21 to 0x3020, all below the surrogate range, so the UTF-8 round
        // trip is exact; whether compression wins on them is not known beforehand, hence -1.
        for (int i = 0; i < 2000; ++i)
            longText += QChar(0x21 + random.bounded(0x3000));
        QTest::newRow("long") << longText << -1;
        QTest::newRow("compressible") << QString(500, QLatin1Char('a')) << 1;
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, compressed);
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        const QByteArray bytes = cipher.encodeBytes(text.toUtf8());
        // -1 skips the flag check; 1 also demands that the whole output, header included, be
        // shorter than the UTF-8 input.
        if (compressed >= 0)
            QCOMPARE(bool(bytes.at(1) & CredentialCipher::FLAG_COMPRESSED), bool(compressed));
        if (compressed == 1)
            QVERIFY(bytes.size() < text.toUtf8().size());
        QCOMPARE(QString::fromUtf8(cipher.decodeBytes(bytes)), text);

        // The text form goes through Base64 and a fresh cipher, as in the settings file.
        const QString stored = CredentialCipher(CredentialCipher::DEFAULT_KEY).encodeText(text);
        QCOMPARE(CredentialCipher(CredentialCipher::DEFAULT_KEY).decodeText(stored), text);
    }

    // The row names give the modes: compression 0 if shorter, 1 always, 2 never; integrity 0 none,
    // 1 CRC, 2 SHA-1. The flags follow: always with SHA-1 sets 0x01 and 0x04, CRC alone sets 0x02,
    // and "if shorter" adds nothing because "secret password" does not shrink.
    void everyModeRoundTrips_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("integrity");
        QTest::addColumn<int>("flags");
        QTest::newRow("always, sha1") << 1 << 2 << (0x01 | 0x04);
        QTest::newRow("never, none") << 2 << 0 << 0;
        QTest::newRow("if shorter, crc") << 0 << 1 << 0x02;
    }

    void everyModeRoundTrips()
    {
        QFETCH(int, compression);
        QFETCH(int, integrity);
        QFETCH(int, flags);
        // A key other than the default, so the modes are not tied to it.
        CredentialCipher cipher(0x0123456789ABCDEFULL);
        cipher.setCompressionMode(compression);
        cipher.setIntegrityMode(integrity);
        const QByteArray plain("secret password");
        const QByteArray out = cipher.encodeBytes(plain);
        QCOMPARE(int(out.at(1)), flags);
        QCOMPARE(cipher.decodeBytes(out), plain);
    }

    // The body is enciphered byte by byte: reproduce it from the documented
    // steps to pin the format down (a random byte 0 is forced by decoding it).
    void bodyLayoutIsChainedXor()
    {
        // Deciphering byte i XORs it with the previous enciphered byte and key byte i % 8, taken
        // from the low end: byte 0 uses 0x88, byte 1 0x77, byte 7 0x11, byte 8 0x88 again.
        const quint64 key = 0x1122334455667788ULL;
        CredentialCipher cipher(key);
        // Never compressing makes the payload the plain text itself.
        cipher.setCompressionMode(2);
        const QByteArray plain("abc");
        const QByteArray out = cipher.encodeBytes(plain);
        // Version and flags, the random byte, the CRC high then low, and the three letters.
        QCOMPARE(out.size(), 2 + 1 + 2 + 3);

        QByteArray body = out.mid(2);
        unsigned char prev = 0;
        for (int i = 0; i < body.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(body[i]);
            body[i] = char(c ^ prev ^ ((key >> (8 * (i % 8))) & 0xFF));
            // prev keeps the enciphered byte, not the deciphered one; that is what chains each
            // byte to the one before.
            prev = c;
        }
        const quint16 crc = CredentialCipher::crc16(plain);
        QCOMPARE(static_cast<unsigned char>(body[1]), static_cast<unsigned char>(crc >> 8));
        QCOMPARE(static_cast<unsigned char>(body[2]), static_cast<unsigned char>(crc & 0xFF));
        QCOMPARE(body.mid(3), plain);
    }

    void anyFlippedBodyBitFails()
    {
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        const QByteArray good = cipher.encodeBytes("hunter2");
        // Every bit of the body, the random byte included: the chaining
        // carries a flipped bit into the following byte.
        for (int byte = 2; byte < good.size(); ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bad = good;
                // Flips one bit at a time, the random byte at index 2 included.
                bad[byte] = char(bad[byte] ^ (1 << bit));
                QVERIFY2(cipher.decodeBytes(bad).isEmpty(),
                         qPrintable(QStringLiteral("byte %1 bit %2").arg(byte).arg(bit)));
                // Each flip must fail as an integrity error, never as a version error or a short
                // input.
                QCOMPARE(cipher.lastError(), int(CredentialCipher::ERROR_INTEGRITY));
            }
        }
    }

    void flippedCompressedBodyFails()
    {
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        // 400 equal bytes compress, so this covers flips inside a compressed payload, one bit
        // (0x10) per byte.
        const QByteArray good = cipher.encodeBytes(QByteArray(400, 'z'));
        QVERIFY(good.at(1) & CredentialCipher::FLAG_COMPRESSED);
        for (int byte = 2; byte < good.size(); ++byte) {
            QByteArray bad = good;
            bad[byte] = char(bad[byte] ^ 0x10);
            QVERIFY(cipher.decodeBytes(bad).isEmpty());
            QCOMPARE(cipher.lastError(), int(CredentialCipher::ERROR_INTEGRITY));
        }
    }

    // A forged length prefix must not make the decoder allocate gigabytes.
    void absurdUncompressedLengthRefused()
    {
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        // Build the body with a length prefix of 0x7FFFFFFF and a fresh CRC.
        QByteArray payload = qCompress(QByteArray("x"), 9);
        payload[0] = char(0x7F);
        payload[1] = payload[2] = payload[3] = char(0xFF);
        // The CRC is taken over the forged payload, so it matches and the length prefix alone is
        // left to refuse.
        const quint16 crc = CredentialCipher::crc16(payload);
        QByteArray body;
        body.append(char(0)).append(char(crc >> 8)).append(char(crc & 0xFF)).append(payload);
        const quint64 key = CredentialCipher::DEFAULT_KEY;
        unsigned char prev = 0;
        for (int i = 0; i < body.size(); ++i) {
            // Enciphering mirrors the decoding step: XOR with the key byte and the previous
            // enciphered byte.
            const unsigned char c = static_cast<unsigned char>(body[i]) ^ ((key >> (8 * (i % 8))) & 0xFF) ^ prev;
            body[i] = char(c);
            prev = c;
        }
        // Version 0x03 and flags 0x03, the compressed and CRC bits (0x01 and 0x02, as in
        // everyModeRoundTrips_data).
        const QByteArray forged = QByteArray(1, 0x03) + char(0x03) + body;
        QVERIFY(cipher.decodeBytes(forged).isEmpty());
        // The refused length is reported as an integrity error.
        QCOMPARE(cipher.lastError(), int(CredentialCipher::ERROR_INTEGRITY));
    }

    void wrongVersionWarns()
    {
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        QByteArray bytes = cipher.encodeBytes("pw");
        // A version byte of 0x02 must produce exactly this warning and ERROR_VERSION.
        bytes[0] = 0x02;
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
        QVERIFY(cipher.decodeBytes(bytes).isEmpty());
        QCOMPARE(cipher.lastError(), int(CredentialCipher::ERROR_VERSION));
    }

    void shortOrNonBase64InputIsEmpty()
    {
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        // A header with no body decodes to empty while recording no error.
        QVERIFY(cipher.decodeBytes(QByteArray("\x03\x02", 2)).isEmpty());
        QCOMPARE(cipher.lastError(), int(CredentialCipher::ERROR_NONE));
        QVERIFY(cipher.decodeText(QStringLiteral("not base64 !!")).isEmpty());
        QVERIFY(cipher.decodeText(QString()).isEmpty());
    }

    void otherKeyCannotRead()
    {
        const QString stored = CredentialCipher(0x1111111111111111ULL).encodeText(QStringLiteral("pw"));
        CredentialCipher other(0x2222222222222222ULL);
        QVERIFY(other.decodeText(stored).isEmpty());
        // A wrong key shows up as an integrity failure, since the CRC no longer matches.
        QCOMPARE(other.lastError(), int(CredentialCipher::ERROR_INTEGRITY));
    }

    // What a password entry of the settings file holds: only a text shaped
    // like a cipher text is taken for one; one that does not decode is no
    // password (never the text itself); anything else was typed in clear.
    void readStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("password");
        const QString ours = CredentialCipher(CredentialCipher::DEFAULT_KEY).encodeText(QStringLiteral("s3cret"));
        const QString othersKey = CredentialCipher(0x0123456789ABCDEFULL).encodeText(QStringLiteral("s3cret"));
        QString damaged = ours;
        // Swaps the seventh Base64 character between A and B, which changes bits of the enciphered
        // body while the text stays valid Base64.
        damaged[6] = damaged.at(6) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QTest::newRow("empty") << QString() << int(CredentialCipher::STORED_EMPTY) << QString();
        QTest::newRow("ours") << ours << int(CredentialCipher::STORED_ENCIPHERED) << QStringLiteral("s3cret");
        QTest::newRow("ours, empty password") << CredentialCipher(CredentialCipher::DEFAULT_KEY).encodeText(QString())
                                              << int(CredentialCipher::STORED_ENCIPHERED) << QString();
        // Shaped like ours but not decodable here: foreign, and the password is empty rather than
        // the stored text.
        QTest::newRow("another key") << othersKey << int(CredentialCipher::STORED_FOREIGN) << QString();
        QTest::newRow("damaged") << damaged << int(CredentialCipher::STORED_FOREIGN) << QString();
        QTest::newRow("typed in clear") << QStringLiteral("broker-pw!") << int(CredentialCipher::STORED_CLEAR)
                                        << QStringLiteral("broker-pw!");
        // Valid Base64 whose bytes are not our version is taken as a password typed in clear.
        QTest::newRow("Base64, not our version") << QStringLiteral("aGDyfC4hg91ruPR=") << int(CredentialCipher::STORED_CLEAR)
                                                 << QStringLiteral("aGDyfC4hg91ruPR=");
        // Our version byte with an unknown flag bit, 0x40, is not taken as a cipher text.
        QTest::newRow("our version, unknown flags") << QString::fromLatin1(QByteArray("\x03\x40abc").toBase64())
                                                    << int(CredentialCipher::STORED_CLEAR)
                                                    << QString::fromLatin1(QByteArray("\x03\x40abc").toBase64());
        // Padding before the end makes the text not Base64 in the strict sense, so it counts as
        // clear.
        QTest::newRow("padding inside") << QStringLiteral("Aw==AAAA") << int(CredentialCipher::STORED_CLEAR)
                                        << QStringLiteral("Aw==AAAA");
    }

    void readStored()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, password);
        CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
        const CredentialCipher::Stored stored = cipher.readStored(text);
        QCOMPARE(int(stored.kind), kind);
        QCOMPARE(stored.password, password);
    }

    void keyFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<quint64>("key");
        QTest::newRow("unset") << QByteArray() << quint64(CredentialCipher::DEFAULT_KEY);
        QTest::newRow("hex") << QByteArray("0x0123456789abcdef") << quint64(0x0123456789ABCDEFULL);
        QTest::newRow("decimal") << QByteArray("42") << quint64(42);
        // A value that parses neither as hex nor as decimal falls back to the default key.
        QTest::newRow("garbage") << QByteArray("zebra") << quint64(CredentialCipher::DEFAULT_KEY);
    }

    void keyFromEnvironment()
    {
        QFETCH(QByteArray, env);
        QFETCH(quint64, key);
        // A null array stands for an unset variable, not for an empty one.
        if (env.isNull())
            qunsetenv(CredentialCipher::KEY_ENV);
        else
            qputenv(CredentialCipher::KEY_ENV, env);
        // The fallback warns, and the warning names the variable.
        if (env == "zebra")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SORVIK_CIPHER_KEY"));
        QCOMPARE(CredentialCipher::configuredKey(), key);
        // Unset again, so later cases and runs see the default key.
        qunsetenv(CredentialCipher::KEY_ENV);
    }
};

// No QApplication is created; the cipher needs none.
QTEST_APPLESS_MAIN(TestCredentialCipher)
#include "tst_credentialcipher.moc"
