#pragma once
// A client's description as the framework keeps it: read from the description the client sends,
// held in the hub's client list, read by the window.
//
// Identity is the object: there is deliberately no operator==, so the hub's list, the transmitting
// indicator and client removal all go by pointer. isEqualToClient() compares dictionary forms when
// that is what a caller means. A copy (made through the dictionary form) is another client, without
// state, error message or configuration. All of it lives on the main thread.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class KTEncodedConfiguration;
class KTFileType;

class VELMORA_EXPORT VXClient : public KTSerializeable {
public:
    // Plain construction: every field absent (no accepted file types at all), state 0.
    VXClient();
    ~VXClient() override;
    VXClient(const VXClient&) = delete;
    VXClient& operator=(const VXClient&) = delete;

    // A record of the kind named by the dictionary's "type", filled by initFromDictionary().
    static std::shared_ptr<VXClient> clientFromDictionary(const QVariantMap& dictionary);
    // "VXUSBClient" and "VXBluetoothClient" name themselves; anything else is "VXClient".
    static QString classNameFromType(const QString& type);

    // The record's kind, written under "type".
    virtual QString kindName() const;

    // A new record of the same kind read back from this record's dictionary form.
    std::shared_ptr<VXClient> copy() const;
    // True when both dictionary forms are equal value for value; false for a null client.
    bool isEqualToClient(const std::shared_ptr<VXClient>& client) const;

    // "type" and every serialised field that is present; state, errorMessage and configuration are
    // never written.
    QVariantMap dictionary() const override;
    // Fields whose key is absent or holds the wrong kind of value are absent, acceptedFileTypes is
    // then the empty list; state is 0, errorMessage and configuration absent.
    void initFromDictionary(const QVariantMap& dictionary) override;

    const std::optional<QString>& productID() const { return productID_; }
    void setProductID(std::optional<QString> value) { productID_ = std::move(value); }
    const std::optional<QString>& version() const { return version_; }
    void setVersion(std::optional<QString> value) { version_ = std::move(value); }
    // The wire API version the client speaks; the version check compares it with "2.1".
    const std::optional<QString>& apiVersion() const { return apiVersion_; }
    void setApiVersion(std::optional<QString> value) { apiVersion_ = std::move(value); }
    const std::optional<QString>& osVersion() const { return osVersion_; }
    void setOsVersion(std::optional<QString> value) { osVersion_ = std::move(value); }
    // The name shown for the client.
    const std::optional<QString>& connectionName() const { return connectionName_; }
    void setConnectionName(std::optional<QString> value) { connectionName_ = std::move(value); }
    // The client's persistent identifier; the hub's duplicate check goes by it.
    const std::optional<QString>& uniqueIdentifier() const { return uniqueIdentifier_; }
    void setUniqueIdentifier(std::optional<QString> value) { uniqueIdentifier_ = std::move(value); }
    const std::optional<QList<std::shared_ptr<KTFileType>>>& acceptedFileTypes() const { return acceptedFileTypes_; }
    void setAcceptedFileTypes(std::optional<QList<std::shared_ptr<KTFileType>>> value)
    {
        acceptedFileTypes_ = std::move(value);
    }
    // The device number usbmuxd gave the client's device; absent over Bluetooth LE and loop-back.
    const std::optional<std::uint32_t>& deviceID() const { return deviceID_; }
    void setDeviceID(std::optional<std::uint32_t> value) { deviceID_ = value; }
    // Further values, kept as received.
    const std::optional<QVariantMap>& moreInfo() const { return moreInfo_; }
    void setMoreInfo(std::optional<QVariantMap> value) { moreInfo_ = std::move(value); }

    // 0 when made; the hub sets 1 on an accepted USB client and 2 on a refused placeholder.
    qint64 state() const { return state_; }
    void setState(qint64 state) { state_ = state; }
    // The text shown for a refused placeholder.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> value) { errorMessage_ = std::move(value); }
    // The client's configuration, replaced by each configuration message.
    const std::shared_ptr<KTEncodedConfiguration>& configuration() const { return configuration_; }
    void setConfiguration(std::shared_ptr<KTEncodedConfiguration> configuration)
    {
        configuration_ = std::move(configuration);
    }

private:
    std::optional<QString> productID_;
    std::optional<QString> version_;
    std::optional<QString> apiVersion_;
    std::optional<QString> osVersion_;
    std::optional<QString> connectionName_;
    std::optional<QString> uniqueIdentifier_;
    std::optional<QList<std::shared_ptr<KTFileType>>> acceptedFileTypes_;
    std::optional<std::uint32_t> deviceID_;
    std::optional<QVariantMap> moreInfo_;
    qint64 state_ = 0;
    std::optional<QString> errorMessage_;
    std::shared_ptr<KTEncodedConfiguration> configuration_;
};
