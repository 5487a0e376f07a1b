// The key that verifies updates and the check of a downloaded file against
// its enclosure, with real Ed25519 key pairs and real files.
#include "Platform/OpenSslOwned.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "Platform/Updates/UpdatePublicKey.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/UpdateKeys.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/err.h>
#include <openssl/evp.h>

using namespace Platform;
using OpenSsl::Owned;
using namespace ZarnTest;

namespace {

// Ends the whole run through qFatal when the file can't be opened or takes fewer bytes than given,
// so a test does not go on to judge a file it didn't prepare. Truncating lets the same path be
// written again for the next row.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Gives back the raw standard output, which is binary for a DER key or a signature, so it must not
// pass through a QString.
QByteArray runOpenSsl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // Waits without a time limit. The first condition also catches a command that never started,
    // the second one that crashed, the third one that ran but refused its arguments.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

}  // namespace

// The rows start from one valid set, release_ signed by key_, and spoil the file, the length, the
// signature or the key, so each verdict can be traced to what was changed.
class UpdateSignatureTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    Owned<EVP_PKEY> key_;
    // An unrelated pair: its public half must refuse what key_ signed.
    Owned<EVP_PKEY> otherKey_;
    // 307207 bytes, an odd number, so a check that reads in even-sized blocks meets a short last
    // block.
    QByteArray release_ = releaseBytes(300 * 1024 + 7);
    QByteArray signature_;

    QString path(const QString& name) const { return folder_.filePath(name); }

private slots:
    // Runs once, before the data functions, which already use key_ and signature_ to build their
    // rows. The keys have to exist before the signing.
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        key_ = makeKeyPair();
        otherKey_ = makeKeyPair();
        signature_ = sign(key_.get(), release_);
    }

    void checksAFile_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<qint64>("length");  // the enclosure's
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("byOtherKey");
        QTest::addColumn<UpdateFileCheck>("check");
        // Kept as qint64 because Qt Test requires the type streamed into a row to match its
        // column.
        const qint64 size = release_.size();
        QTest::newRow("right key") << release_ << size << signature_ << false << UpdateFileCheck::verified;
        QTest::newRow("other key") << release_ << size << signature_ << true << UpdateFileCheck::badSignature;
        // Flips the byte at index 153603 and leaves the length alone, so only the signature can
        // tell.
        QTest::newRow("one flipped byte") << flipped(release_, size / 2) << size << signature_ << false
                                          << UpdateFileCheck::badSignature;
        // Index 307206, the very end: a check that dropped the short last block would miss this
        // one.
        QTest::newRow("last byte flipped") << flipped(release_, size - 1) << size << signature_ << false
                                           << UpdateFileCheck::badSignature;
        QTest::newRow("signature byte flipped") << release_ << size << flipped(signature_, 10) << false
                                                << UpdateFileCheck::badSignature;
        // An Ed25519 signature has 64 bytes. One of 63 must count as a bad signature, not as a
        // verified file or an error of its own.
        QTest::newRow("signature cut short") << release_ << size << signature_.chopped(1) << false
                                             << UpdateFileCheck::badSignature;
        // Both the length and the signature are off here; the expected verdict shows that the
        // length decides first.
        QTest::newRow("truncated file") << release_.chopped(1) << size << signature_ << false
                                        << UpdateFileCheck::wrongLength;
        // File and enclosure now agree on 307206 bytes, so the missing byte shows only in the
        // signature.
        QTest::newRow("truncated file, length to match") << release_.chopped(1) << size - 1 << signature_ << false
                                                         << UpdateFileCheck::badSignature;
        // The signed bytes are all there, with one more behind them.
        QTest::newRow("longer file") << release_ + '\0' << size << signature_ << false << UpdateFileCheck::wrongLength;
        QTest::newRow("wrong length") << release_ << size + 1 << signature_ << false << UpdateFileCheck::wrongLength;
        QTest::newRow("empty file") << QByteArray() << size << signature_ << false << UpdateFileCheck::wrongLength;
        // The length agrees and the signature over zero bytes is a genuine one, yet an empty file
        // must not come out as verified. The zero is spelled qint64(0) because a plain 0 would be
        // an int and not fit the column.
        QTest::newRow("empty file, length zero") << QByteArray() << qint64(0) << sign(key_.get(), {}) << false
                                                 << UpdateFileCheck::unreadable;
    }
    void checksAFile()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(qint64, length);
        QFETCH(QByteArray, signature);
        QFETCH(bool, byOtherKey);
        QFETCH(UpdateFileCheck, check);
        // The rows share this one path; write() truncates it, so nothing of a longer earlier file
        // remains.
        const QString file = path(QStringLiteral("zarn-2.0-linux-x86_64.tar.xz"));
        write(file, onDisk);
        const UpdateEnclosure enclosure{QUrl(QStringLiteral("https://example.org/z.tar.xz")), length,
                                        QStringLiteral("application/x-xz"), signature};
        // signature_ comes from key_ in the rows, so taking the other public key makes a correct
        // file and signature fail.
        const UpdatePublicKey key = publicKey(byOtherKey ? otherKey_.get() : key_.get());
        QCOMPARE(verifyUpdateFile(file, enclosure, key), check);
        // Nothing is left on libcrypto's error queue for its next user.
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    // Length, signature and key are right and nothing is written at the path, so only the absent
    // file can decide the verdict.
    void cannotReadAMissingFile()
    {
        const UpdateEnclosure enclosure{QUrl(QStringLiteral("https://example.org/z.tar.xz")), release_.size(), {},
                                        signature_};
        QCOMPARE(verifyUpdateFile(path(QStringLiteral("missing")), enclosure, publicKey(key_.get())),
                 UpdateFileCheck::unreadable);
        QCOMPARE(describe(UpdateFileCheck::badSignature), QStringLiteral("the signature does not verify"));
    }

    void readsAKeyWithBlanksAround()
    {
        // Puts a blank and a newline before the base64 and a newline after it, as a key copied
        // from a text file may have.
        const QString text = QStringLiteral(" \n") + QString::fromLatin1(rawPublicKey(key_.get()).toBase64()) + u'\n';
        const UpdatePublicKey key = UpdatePublicKey::fromBase64(text);
        QVERIFY(key.verifies(reinterpret_cast<const uchar*>(release_.constData()), release_.size(), signature_));
        // The same signature over one byte less must fail, which rules out a key that accepts
        // anything.
        QVERIFY(!key.verifies(reinterpret_cast<const uchar*>(release_.constData()), release_.size() - 1, signature_));
    }

    void refusesAMalformedKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        // The content doesn't matter for these rows, only how many bytes the text decodes to.
        const auto base64Of = [](qsizetype size) { return QString::fromLatin1(releaseBytes(size).toBase64()); };
        const QString notBase64 = QStringLiteral("The update public key is malformed: it is not base64.");
        // Empty and blank text get the base64 message, not one about holding 0 bytes.
        QTest::newRow("empty") << QString() << notBase64;
        QTest::newRow("blank") << QStringLiteral("  ") << notBase64;
        QTest::newRow("not base64") << QStringLiteral("not a key!") << notBase64;
        // The encoded bytes may happen to hold neither plus nor slash, so the first character is
        // overwritten with an underscore: at least one character is then outside plain base64.
        QTest::newRow("base64url") << base64Of(32).replace(u'+', u'-').replace(u'/', u'_').replace(0, 1, u'_')
                                   << notBase64;
        QTest::newRow("non-Latin letters") << QString::fromUtf8("ключ") << notBase64;
        QTest::newRow("PEM") << QStringLiteral("-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----")
                             << notBase64;
        // 31, 32 and 33 bytes all take 44 base64 characters and differ only in padding, so the
        // size has to be judged after decoding, not from the length of the text.
        QTest::newRow("31 bytes") << base64Of(31)
                                  << "The update public key is malformed: it holds 31 bytes, not the 32 of a raw "
                                     "Ed25519 public key.";
        QTest::newRow("33 bytes") << base64Of(33)
                                  << "The update public key is malformed: it holds 33 bytes, not the 32 of a raw "
                                     "Ed25519 public key.";
        // 44 bytes is the size of an Ed25519 public key in DER: a 12-byte header and the 32 raw
        // bytes. The header must not be cut off silently.
        QTest::newRow("DER, not raw") << base64Of(44)
                                      << "The update public key is malformed: it holds 44 bytes, not the 32 of a raw "
                                         "Ed25519 public key.";
    }
    void refusesAMalformedKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, description);
        try {
            // The call has to throw. Coming back normally reaches the QFAIL, and an exception of
            // another type is not caught here and fails the test too.
            UpdatePublicKey::fromBase64(text);
            QFAIL("the key was read");
        } catch (const UpdateKeyError& error) {
            QCOMPARE(error.describe(), description);
        }
    }

    // The key pair and the signature made as docs/UPDATE-FEED.md says.
    void verifiesWhatTheOpenSslCommandSigned()
    {
        // A machine without the command skips this case instead of reaching the qFatal in
        // runOpenSsl().
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) QSKIP("no openssl command");
        const QString privateKey = path(QStringLiteral("update-key.pem"));
        const QString release = path(QStringLiteral("zarn-2.1-linux-x86_64.tar.xz"));
        write(release, release_);
        runOpenSsl({"genpkey", "-algorithm", "ed25519", "-out", privateKey});
        // The raw key is the last 32 bytes of the DER public key.
        const QByteArray der = runOpenSsl({"pkey", "-in", privateKey, "-pubout", "-outform", "DER"});
        const QString setting = QString::fromLatin1(der.right(32).toBase64());
        // With -rawin the command signs the file's own bytes and not a digest made beforehand,
        // which is what the check verifies against.
        const QByteArray signature =
            runOpenSsl({"pkeyutl", "-sign", "-rawin", "-inkey", privateKey, "-in", release});
        const UpdateEnclosure enclosure{QUrl(QStringLiteral("https://example.org/z.tar.xz")), release_.size(), {},
                                        signature};
        QCOMPARE(verifyUpdateFile(release, enclosure, UpdatePublicKey::fromBase64(setting)),
                 UpdateFileCheck::verified);
        // The same file and signature with an unrelated key: the success above depends on the key
        // that was read from the command's output.
        QCOMPARE(verifyUpdateFile(release, enclosure, publicKey(key_.get())), UpdateFileCheck::badSignature);
    }
};

ZARN_TEST_GUILESS_MAIN(UpdateSignatureTest)
#include "tst_UpdateSignature.moc"
