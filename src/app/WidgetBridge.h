#pragma once

#include "app/WidgetStateCache.h"
#include "platform/Error.h"
#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetStateKeys.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tavlora {

struct Preferences;
class VornStore;

// The widget bridge: the state object a page receives and the
// application's own actions a page may ask for.
namespace WidgetBridge {

inline constexpr qint64 maximumNoteBytes = 100000;
inline constexpr qsizetype maximumStorageKeyLength = 100;
inline constexpr qint64 maximumStorageBytes = 65536;

// The application's own actions with the permission each needs.
const QMap<QString, QString> &actions();

// The instance key: the instance ID when given, else the manifest id.
QString instanceKey(const WidgetManifest &manifest, const std::optional<QString> &instanceID);

// The value of one key for one instance ("touchMode" excepted); `main`
// tells the package's first instance. Reading a hub state records the read.
QJsonValue stateValue(StateKey key, VornStore &store, const QString &instanceKey, bool main);

// The "metrics" object without its histories.
QJsonObject metricsReadings(const VornStore &store);
// The histories of the "metrics" object by key, sorted by key.
QList<std::pair<QString, const QList<double> *>> metricsHistories(const VornStore &store);

// The text behind "note" for one instance, shared with the preferences.
QString noteText(const Preferences &preferences, const QString &instanceKey, bool main);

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
    // Shared parts, serialised once per change of what they are made from.
    WidgetStateText state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode) override;
    QString integrationPermission(const QString &method) const override;
    void performIntegration(const QString &method, const QJsonObject &arguments, const QString &instanceKey,
                            Completion done) override;
    Result<void> performAction(const QString &method, const QJsonObject &arguments, const WidgetManifest &manifest,
                               const QString &instanceKey) override;
    bool directTouchEnabled() const override;

private:
    VornStore &m_store;
    WidgetStateCache m_cache;
};

} // namespace tavlora
