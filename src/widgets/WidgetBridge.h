#pragma once

#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetError.h"
#include "widgets/WidgetManifest.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tavlora {

class VornStore;

// The widget bridge: the state object a page receives and the
// application's own actions a page may ask for.
namespace WidgetBridge {

inline constexpr qint64 maximumNoteBytes = 100000;
inline constexpr qsizetype maximumStorageKeyLength = 100;
inline constexpr qint64 maximumStorageBytes = 65536;

// The instance key: the instance ID when given, else the manifest id.
QString instanceKey(const WidgetManifest &manifest, const std::optional<QString> &instanceID);

// The state of one widget instance, limited to what its permissions allow.
QJsonObject snapshot(const WidgetManifest &manifest, VornStore &store, const std::optional<QString> &instanceID);

// Runs one of the seven application actions; the first broken rule fails
// before anything changes.
Result<void> perform(const QString &action, const QJsonObject &arguments, const WidgetManifest &manifest,
                     VornStore &store, const std::optional<QString> &instanceID);

// The bytes a storage map takes as compact JSON, each slash written as
// "\/" as the usual encoders do.
qint64 storageBytes(const QMap<QString, QString> &map);

} // namespace WidgetBridge

// The widget services of a running application, backed by the store and
// its integration hub.
class StoreWidgetServices final : public WidgetServices {
    Q_OBJECT

public:
    explicit StoreWidgetServices(VornStore &store, QObject *parent = nullptr);

    QJsonObject snapshot(const WidgetManifest &manifest, const QString &instanceKey) override;
    QString integrationPermission(const QString &method) const override;
    void performIntegration(const QString &method, const QJsonObject &arguments, const QString &instanceKey,
                            Completion done) override;
    Result<void> performAction(const QString &method, const QJsonObject &arguments, const WidgetManifest &manifest,
                               const QString &instanceKey) override;
    bool directTouchEnabled() const override;

private:
    VornStore &m_store;
};

} // namespace tavlora
