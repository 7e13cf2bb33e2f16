/*
 * Keeps key-value settings in a QSettings store behind one mutex, with an in-memory table of
 * registered values that answers whenever the store has no entry for a key. Readers go through
 * objectForKey, which the typed getters convert, and writers change only the store, never the
 * registered table. standardUserDefaults builds one shared instance on first use, so
 * useTemporaryStoreForTesting must be called before that first call to send the shared instance to
 * a file in a temporary directory.
 */
#include "KTUserDefaults.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>

// The mutex guards both settings and registered; it is mutable so the const readers can lock it.
struct KTUserDefaults::Private {
    mutable QMutex mutex;
    std::unique_ptr<QSettings> settings;
    // Fallback values that live only in memory; nothing here is written to the store.
    QVariantMap registered;
};

namespace {

// Read only once, when the shared instance is first built.
std::atomic<bool> gUseTemporaryStore{false};

QTemporaryDir& temporaryStoreDir()
{
    // Created on first use and kept until static destruction, so the file inside it stays valid
    // for the process.
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

KTUserDefaults::KTUserDefaults() : d(std::make_unique<Private>())
{
    d->settings = std::make_unique<QSettings>(QStringLiteral("VelmoraApps"), QStringLiteral("Velmora Rezerud"));
}

KTUserDefaults::KTUserDefaults(const QString& filePath) : d(std::make_unique<Private>())
{
    d->settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

KTUserDefaults::~KTUserDefaults() = default;

KTUserDefaults& KTUserDefaults::standardUserDefaults()
{
    // The lambda runs once; the instance is allocated with new and never deleted, so it stays
    // usable until the process ends.
    static KTUserDefaults* defaults = [] {
        if (gUseTemporaryStore.load())
            return new KTUserDefaults(temporaryStoreDir().filePath(QStringLiteral("defaults.ini")));
        return new KTUserDefaults;
    }();
    return *defaults;
}

void KTUserDefaults::useTemporaryStoreForTesting()
{
    // Has no effect once standardUserDefaults has already built its instance.
    gUseTemporaryStore.store(true);
}

void KTUserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&d->mutex);
    // A key registered again takes the newer value; keys absent from defaults keep what they had.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        d->registered.insert(it.key(), it.value());
}

QVariant KTUserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&d->mutex);
    // An invalid QVariant means the store has no entry; a stored entry always wins over a
    // registered one, and a key found in neither gives an invalid QVariant.
    QVariant value = d->settings->value(key);
    if (value.isValid())
        return value;
    return d->registered.value(key);
}

QString KTUserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // A missing key gives an invalid QVariant, which cannot convert, so the result is an empty
    // string.
    return value.canConvert<QString>() ? value.toString() : QString();
}

bool KTUserDefaults::boolForKey(const QString& key) const
{
    // For a text value, "true" or any text reading as a non-zero integer gives true, e.g. "1" or
    // "7"; "false", "yes" and "" read as 0 and give false.
    const QVariant value = objectForKey(key);
    // Ini files give back "true"/"false" as text.
    if (value.typeId() == QMetaType::QString)
        return value.toString() == QLatin1String("true") || value.toString().toLongLong() != 0;
    return value.toBool();
}

qint64 KTUserDefaults::integerForKey(const QString& key) const
{
    // A missing key or text that does not parse as an integer gives 0.
    return objectForKey(key).toLongLong();
}

double KTUserDefaults::doubleForKey(const QString& key) const
{
    return objectForKey(key).toDouble();
}

QDateTime KTUserDefaults::dateForKey(const QString& key) const
{
    return objectForKey(key).toDateTime();
}

void KTUserDefaults::setObject(const QVariant& value, const QString& key)
{
    QMutexLocker lock(&d->mutex);
    // Setting an invalid QVariant removes the stored entry, so any registered value for the key
    // shows again.
    if (!value.isValid())
        d->settings->remove(key);
    else
        d->settings->setValue(key, value);
}

void KTUserDefaults::removeObjectForKey(const QString& key)
{
    QMutexLocker lock(&d->mutex);
    // Only the stored entry goes; a registered value for the key becomes visible again.
    d->settings->remove(key);
}

bool KTUserDefaults::synchronize()
{
    QMutexLocker lock(&d->mutex);
    d->settings->sync();
    // sync writes pending changes and rereads the store; status reports whether that failed.
    return d->settings->status() == QSettings::NoError;
}

void KTUserDefaults::resetForTesting()
{
    QMutexLocker lock(&d->mutex);
    // Clears every stored entry of this store and also the registered table.
    d->settings->clear();
    d->registered.clear();
}

QString KTUserDefaults::storePath() const
{
    QMutexLocker lock(&d->mutex);
    return d->settings->fileName();
}
