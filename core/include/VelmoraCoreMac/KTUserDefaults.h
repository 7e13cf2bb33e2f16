#pragma once
// The application's user defaults over QSettings (organisation "VelmoraApps", application
// "Velmora Rezerud"). Registered defaults live in memory only and answer for keys never set.
// Safe to use from any thread.

#include "VelmoraCoreMacExport.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QSettings;

class VELMORA_EXPORT KTUserDefaults {
public:
    static KTUserDefaults& standardUserDefaults();

    // Points the standard defaults at a fresh file in a temporary folder, removed at exit, so tests
    // never read or write the user's settings. Call before the first use.
    VELMORA_INTERNAL static void useTemporaryStoreForTesting();

    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QDateTime dateForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    void removeObjectForKey(const QString& key);
    bool synchronize();

    // Drops every stored value and registered default (tests).
    VELMORA_INTERNAL void resetForTesting();

    QString storePath() const;

    KTUserDefaults();
    explicit KTUserDefaults(const QString& filePath);
    ~KTUserDefaults();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
