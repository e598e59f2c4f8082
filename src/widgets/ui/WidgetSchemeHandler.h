#pragma once

#include "widgets/WidgetPackage.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace tavlora {

// Registers "vorn-widget" as a secure scheme with host syntax. Must run
// before the QApplication is created; a second call does nothing.
void registerWidgetScheme();

// Serves one widget's package and the SDK folder to its web view's profile.
// One handler per web view: install it with
// profile->installUrlSchemeHandler("vorn-widget", handler).
//
// QtWebEngine reports a failed request to the page only as an error code, so
// the handler keeps the message of the last failure of every URL:
// failureText(url) gives it (empty after that URL was served again or never
// failed); the web widget host shows it on its failure card when the entry
// page's load finishes without success. requestFailed signals the same.
class WidgetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    WidgetSchemeHandler(WidgetPackage package, QString sdkFolder, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    QString failureText(const QUrl &url) const;

Q_SIGNALS:
    void requestFailed(const QUrl &url, const QString &message);

private:
    void rememberFailure(const QUrl &url, const QString &message);

    WidgetPackage m_package;
    QString m_sdkFolder;
    QHash<QUrl, QString> m_failures;
};

} // namespace tavlora
