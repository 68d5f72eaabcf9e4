#include "data/password.h"

#include "platform/dberror.h"

#include <QByteArray>
#include <sodium.h>

namespace {

void ensureSodium() {
    // sodium_init is safe to call again, but once is enough; a failure is kept.
    static const int status = sodium_init();
    if (status < 0)
        throw DbError(QStringLiteral("无法初始化密码库。"));
}

// Wipes the UTF-8 copy of a password when it goes out of scope.
class SecretBytes {
public:
    explicit SecretBytes(const QString& text) : m_bytes(text.toUtf8()) {}
    ~SecretBytes() { sodium_memzero(m_bytes.data(), static_cast<size_t>(m_bytes.size())); }
    const char* data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

private:
    QByteArray m_bytes;
};

} // namespace

QString HashPassword(const QString& password) {
    ensureSodium();
    const SecretBytes secret(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw DbError(QStringLiteral("内存不足,无法计算密码的散列值。"));
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$")) ||
           stored.startsWith(QLatin1String("$argon2i$"));
}

bool VerifyPassword(const QVariant& stored, const QString& typed) {
    // A database null reaches us as a null variant, or as a variant of a null string.
    if (!stored.isValid() || stored.isNull())
        return false;
    const QString text = stored.toString();
    if (text.isNull())
        return false;
    if (!IsPasswordHash(text))
        return text == typed; // an old database: exact comparison, the caller rehashes
    ensureSodium();
    const QByteArray hash = text.toLatin1();
    const SecretBytes secret(typed);
    return crypto_pwhash_str_verify(hash.constData(), secret.data(), secret.size()) == 0;
}
