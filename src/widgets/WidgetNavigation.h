#pragma once

#include "widgets/WidgetManifest.h"

#include <QUrl>

namespace tavlora {

// The entry page of a package: "vorn-widget://widget/" + its entry.
QUrl widgetEntryUrl(const WidgetManifest &manifest);

// A widget's web view goes only to its own HTML documents: main frame,
// scheme "vorn-widget", host "widget", and a path ending in ".html" in any
// letter case. Only such documents carry the content security policy, so
// an ".htm" or ".svg" document, a subframe, a new window or any other
// scheme is refused.
bool allowsWidgetNavigation(const QUrl &url, bool isMainFrame);

} // namespace tavlora
