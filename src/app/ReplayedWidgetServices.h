#pragma once

#include "widgets/WidgetCoordinator.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavlora {

// For benchmarks beside another program: widgets with a recording, a file
// "<instance key>.jsonl" of one state a line in a folder, are pushed the
// recorded states in turn, one a second, instead of their own, so both
// programs show the very same states. Their own states are still built and
// read, so the application does all of its usual work. The recorded states
// are kept as the text a push sends, made once as they are read, so that
// replaying costs nothing that the application's own pushes would not.
class ReplayedWidgetServices final : public WidgetServices {
    Q_OBJECT

public:
    ReplayedWidgetServices(WidgetServices &live, const QString &folder, QObject *parent = nullptr);

    // The widgets with a recording.
    QStringList recorded() const { return m_recorded.keys(); }
    // The next second: every recorded widget moves on to its next state.
    void advance();

    QJsonObject snapshot(const WidgetManifest &manifest, const QString &instanceKey) override;
    WidgetStateText state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode) override;
    QString integrationPermission(const QString &method) const override;
    void performIntegration(const QString &method, const QJsonObject &arguments, const QString &instanceKey,
                            Completion done) override;
    Result<void> performAction(const QString &method, const QJsonObject &arguments, const WidgetManifest &manifest,
                               const QString &instanceKey) override;
    bool directTouchEnabled() const override;

private:
    const WidgetStateText *replayed(const QString &instanceKey) const;

    WidgetServices &m_live;
    QHash<QString, QList<WidgetStateText>> m_recorded;
    qint64 m_second = 0;
};

} // namespace tavlora
