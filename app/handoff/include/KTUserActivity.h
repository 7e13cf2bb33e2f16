#pragma once
// One user activity as the program advertises it to the user's other devices, or receives it from
// them: what kind it is, how it is titled, where it may appear, and what it carries.

#include <QString>
#include <QStringList>
#include <QVariantMap>

struct KTUserActivity {
    QString activityType;
    QString title;
    bool eligibleForHandoff = false;
    bool eligibleForSearch = false;
    bool eligibleForPublicIndexing = false;
    QVariantMap userInfo;
    // Keys of userInfo a receiving device needs; the others are optional.
    QStringList requiredUserInfoKeys;
};
