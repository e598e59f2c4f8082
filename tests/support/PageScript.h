#pragma once

#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>
#include <optional>

namespace tavlora::test {

// Runs a script in a page and waits for its result; invalid when none came
// within the limit. The result lives in shared storage, not on this stack:
// on a loaded machine the engine may answer after the wait gave up, and it
// answers every pending call when the page goes away.
inline QVariant runScript(QWebEnginePage &page, const QString &script,
                          quint32 world = QWebEngineScript::MainWorld, int limitMs = conditionLimitMs)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, world, [result](const QVariant &value) { *result = value; });
    waitUntil([&result] { return result->has_value(); }, limitMs);
    return result->value_or(QVariant());
}

// The value of a script expression, carried as JSON.
inline QJsonValue evaluateJson(QWebEnginePage &page, const QString &expression,
                               quint32 world = QWebEngineScript::MainWorld, int limitMs = conditionLimitMs)
{
    const QByteArray text =
        runScript(page, QStringLiteral("JSON.stringify(") + expression + u')', world, limitMs).toString().toUtf8();
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

} // namespace tavlora::test
