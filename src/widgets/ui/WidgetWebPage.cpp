#include "widgets/ui/WidgetWebPage.h"

#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetNavigation.h"
#include "widgets/WidgetResources.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace tavlora {

namespace {

// The category the engine uses for page consoles, here from info up, so
// console.log reaches the log as warnings and errors do.
Q_LOGGING_CATEGORY(lcWidgetConsole, "js", QtInfoMsg)

} // namespace

WidgetMessageEndpoint::WidgetMessageEndpoint(Receiver receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
}

void WidgetMessageEndpoint::postMessage(const QJsonValue &body)
{
    if (m_receiver)
        m_receiver(body);
}

void WidgetMessageEndpoint::resync()
{
    m_listening = true;
    if (m_state)
        send(nullptr);
}

void WidgetMessageEndpoint::pushState(const WidgetStateText &state)
{
    // Until its relay listens, the document only keeps the last state.
    std::optional<WidgetStateText> held = std::exchange(m_state, state);
    if (m_listening)
        send(held ? &*held : nullptr);
}

void WidgetMessageEndpoint::send(const WidgetStateText *base)
{
    QJsonObject changes{{QStringLiteral("number"), m_number + 1},
                        {QStringLiteral("state"), widgetStateChanges(base, *m_state)}};
    if (base)
        changes.insert(QStringLiteral("base"), m_number);
    m_number += 1;
    Q_EMIT stateChanges(changes);
}

void WidgetMessageEndpoint::clearState()
{
    // The document that is leaving needs nothing more; the next one asks
    // when its relay starts.
    m_state.reset();
    m_listening = false;
}

WidgetWebPage::WidgetWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // Every request is answered at once, so none waits on a prompt that
    // never comes.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });

    // Some targets (about:blank) commit without asking acceptNavigationRequest:
    // a document outside the package is refused after the fact by going back
    // to the widget's own document. The page's history.pushState stays inside
    // the package and is left alone.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (url.scheme() == QLatin1String(widgetScheme) && url.host() == QLatin1String(widgetHost)) {
            if (allowsWidgetNavigation(url, true))
                m_lastDocument = url;
            return;
        }
        Q_EMIT navigationRefused(url);
        if (m_lastDocument.isValid())
            QMetaObject::invokeMethod(this, [this] { load(m_lastDocument); }, Qt::QueuedConnection);
        else
            triggerAction(Stop);
    });
}

bool WidgetWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!allowsWidgetNavigation(url, isMainFrame)) {
        Q_EMIT navigationRefused(url);
        return false;
    }
    Q_EMIT widgetNavigationAccepted(url);
    return true;
}

QWebEnginePage *WidgetWebPage::createWindow(WebWindowType type)
{
    return nullptr;
}

void WidgetWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                             const QString &source)
{
    const QString text = widgetConsoleLine(m_logName, message, source, line);
    switch (level) {
    case InfoMessageLevel:
        qCInfo(lcWidgetConsole).noquote() << text;
        break;
    case WarningMessageLevel:
        qCWarning(lcWidgetConsole).noquote() << text;
        break;
    case ErrorMessageLevel:
        qCCritical(lcWidgetConsole).noquote() << text;
        break;
    }
}

QString widgetConsoleLine(const QString &widget, const QString &message, const QString &source, int line)
{
    const QUrl url(source);
    const bool own = url.scheme() == QLatin1String(widgetScheme) && url.host() == QLatin1String(widgetHost);
    const QString file = own ? url.path().mid(1) : source;
    QString text = QStringLiteral("[") + widget + QStringLiteral("] ") + message;
    if (!file.isEmpty())
        text += QStringLiteral(" (") + file + u':' + QString::number(line) + u')';
    return text;
}

namespace {

// The event that carries a posted body, as JSON text, from the page's world
// to the relay.
constexpr char messageEvent[] = "vorn-widget-message";
// The event that carries a state, as JSON text, from the relay to the page's
// world.
constexpr char stateEvent[] = "vorn-widget-state";
// The event that carries the relay's own answers (to commands it did not
// pass on), as a JSON array, to the page's world.
constexpr char repliesEvent[] = "vorn-widget-replies";

void addScript(QWebEnginePage &page, const QString &name, const QString &source, quint32 world, bool subFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(subFrames);
    page.scripts().insert(script);
}

} // namespace

QString widgetIsolationScript()
{
    // A frame the page adds gets an empty document of its own at once, with
    // fresh globals, before this script can run there. So every frame below
    // the top one is cleaned and wrapped the same way whenever the page could
    // next run: after each way it has to add or reach a frame, and before
    // any of its code that the engine calls while a frame is being inserted
    // (the frame's load event, mutation events, custom element constructors
    // and callbacks). Only functions taken before the page ran are used, so
    // a page that replaces built-ins cannot get between.
    return QStringLiteral(R"JS((function () {
'use strict';
var apply = Reflect.apply, ownNames = Object.getOwnPropertyNames;
var describe = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
var hasOwn = Object.prototype.hasOwnProperty, startsWith = String.prototype.startsWith;
var has = WeakSet.prototype.has, add = WeakSet.prototype.add;
var construct = Reflect.construct, create = Object.create, setPrototype = Object.setPrototypeOf;
var listen = EventTarget.prototype.addEventListener;
var seen = new WeakSet();
var root = window.top;

function hidden(name) {
    return apply(startsWith, name, ['RTC']) || apply(startsWith, name, ['webkitRTC'])
        || name === 'WebTransport' || name === 'SharedWorker';
}
function strip(win) {
    var names = ownNames(win);
    for (var i = 0; i < names.length; i++) {
        if (typeof names[i] === 'string' && hidden(names[i])) {
            try { delete win[names[i]]; } catch (e) {}
        }
    }
}
function sweep(win) {
    var count = 0;
    try { count = win.length; } catch (e) { return; }
    for (var i = 0; i < count; i++) {
        try {
            var child = win[i];
            guard(child);
            sweep(child);
        } catch (e) {}
    }
}
function sweepAll() { sweep(root); }
// Descriptors without a prototype, so that nothing the page put on
// Object.prototype takes part.
function after(proto, name) {
    var d = proto && describe(proto, name);
    if (!d || !apply(hasOwn, d, ['value']) || typeof d.value !== 'function') return;
    var original = d.value;
    define(proto, name, { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () { try { return apply(original, this, arguments); } finally { sweepAll(); } } });
}
function afterSet(proto, name) {
    var d = proto && describe(proto, name);
    if (!d || !apply(hasOwn, d, ['set']) || !d.set) return;
    var get = d.get, set = d.set;
    define(proto, name, { __proto__: null, get: get, enumerable: d.enumerable, configurable: true,
        set: function (value) { try { apply(set, this, [value]); } finally { sweepAll(); } } });
}
function beforeGet(proto, name) {
    var d = proto && describe(proto, name);
    if (!d || !apply(hasOwn, d, ['get']) || !d.get) return;
    var get = d.get;
    define(proto, name, { __proto__: null, set: d.set, enumerable: d.enumerable, configurable: true,
        get: function () { sweepAll(); return apply(get, this, []); } });
}
function each(type, names, wrap) {
    var proto = type && type.prototype;
    for (var i = 0; i < names.length; i++) wrap(proto, names[i]);
}
// The engine never asks the host about location, so the page is answered
// here: denied, at once.
function refuseLocation(win) {
    var proto = win.Geolocation && win.Geolocation.prototype;
    if (!proto) return;
    var deny = function (success, failure) {
        if (typeof failure !== 'function') return 0;
        var error = { code: 1, message: 'User denied Geolocation', PERMISSION_DENIED: 1,
                      POSITION_UNAVAILABLE: 2, TIMEOUT: 3 };
        win.setTimeout(function () { failure(error); }, 0);
        return 0;
    };
    define(proto, 'getCurrentPosition', { __proto__: null, value: deny, writable: true, configurable: true });
    define(proto, 'watchPosition', { __proto__: null, value: deny, writable: true, configurable: true });
}
// Events the engine dispatches while it inserts a frame, once the frame
// exists: the load event of an empty frame and the mutation events. A
// capturing listener of the window and of the document (the load event
// stops there, or at a shadow root) is called before any listener or
// handler of the page's.
var insertionEvents = ['load', 'DOMNodeInserted', 'DOMNodeInsertedIntoDocument', 'DOMSubtreeModified'];
function sweepFirst(target) {
    for (var i = 0; i < insertionEvents.length; i++) {
        try { apply(listen, target, [insertionEvents[i], sweepAll, true]); } catch (e) {}
    }
}
function afterShadow(proto) {
    var d = proto && describe(proto, 'attachShadow');
    if (!d || typeof d.value !== 'function') return;
    var original = d.value;
    define(proto, 'attachShadow', { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () { var shadow = apply(original, this, arguments); sweepFirst(shadow); return shadow; } });
}
// The engine calls a custom element's constructor and its callbacks while
// it inserts nodes. The registry gets a stand-in that sweeps first: the
// stand-in's own prototype holds the callbacks, read once here, so a page
// cannot hand the engine others afterwards.
var elementCallbacks = ['connectedCallback', 'disconnectedCallback', 'adoptedCallback', 'attributeChangedCallback',
                        'formAssociatedCallback', 'formResetCallback', 'formDisabledCallback',
                        'formStateRestoreCallback'];
function sweepingFirst(callback) {
    return function () { sweepAll(); return apply(callback, this, arguments); };
}
function standIn(Base) {
    var Stand = function () { sweepAll(); return construct(Base, arguments, new.target); };
    var base = Base.prototype;
    var proto = create(base !== null && (typeof base === 'object' || typeof base === 'function') ? base : null);
    for (var i = 0; i < elementCallbacks.length; i++) {
        var callback = proto[elementCallbacks[i]];
        if (typeof callback === 'function')
            define(proto, elementCallbacks[i], { __proto__: null, value: sweepingFirst(callback), writable: true,
                                                 configurable: true });
    }
    define(Stand, 'prototype', { __proto__: null, value: proto });
    setPrototype(Stand, Base);
    return Stand;
}
function defineThroughStandIn(proto) {
    var d = proto && describe(proto, 'define');
    if (!d || typeof d.value !== 'function') return;
    var original = d.value;
    define(proto, 'define', { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function define(name, constructor, options) {
            if (typeof constructor !== 'function') return apply(original, this, arguments);
            return apply(original, this, [name, standIn(constructor), options]);
        } });
}
function guard(win) {
    var realm = win.Object;
    if (!realm || apply(has, seen, [realm])) return;
    apply(add, seen, [realm]);
    strip(win);
    refuseLocation(win);
    each(win.Node, ['appendChild', 'insertBefore', 'replaceChild'], after);
    each(win.Element, ['append', 'prepend', 'replaceChildren', 'before', 'after', 'replaceWith',
                       'insertAdjacentElement', 'insertAdjacentHTML'], after);
    each(win.CharacterData, ['before', 'after', 'replaceWith'], after);
    each(win.DocumentType, ['before', 'after', 'replaceWith'], after);
    each(win.Document, ['append', 'prepend', 'replaceChildren', 'write', 'writeln', 'open', 'execCommand'], after);
    each(win.DocumentFragment, ['append', 'prepend', 'replaceChildren'], after);
    each(win.Range, ['insertNode', 'surroundContents'], after);
    each(win.HTMLObjectElement, ['getSVGDocument'], after);
    each(win.HTMLEmbedElement, ['getSVGDocument'], after);
    each(win.Element, ['innerHTML', 'outerHTML'], afterSet);
    each(win.ShadowRoot, ['innerHTML'], afterSet);
    each(win.Document, ['body'], afterSet);
    each(win.HTMLIFrameElement, ['contentWindow', 'contentDocument'], beforeGet);
    each(win.HTMLFrameElement, ['contentWindow', 'contentDocument'], beforeGet);
    each(win.HTMLObjectElement, ['contentWindow', 'contentDocument'], beforeGet);
    sweepFirst(win);
    sweepFirst(win.document);
    afterShadow(win.Element && win.Element.prototype);
    defineThroughStandIn(win.CustomElementRegistry && win.CustomElementRegistry.prototype);
    // Frames the parser adds: observers run before the next script does.
    try {
        new win.MutationObserver(sweepAll).observe(win.document, { __proto__: null, childList: true, subtree: true });
    } catch (e) {}
}

guard(window);
sweepAll();
})();
)JS");
}

QString widgetCollectionScript()
{
    // The engine answers memory held outside its heap beyond a limit with a
    // full collection. The buffer's pages are never touched, so it costs
    // address space only, and only for the moment it exists.
    return QStringLiteral("try { new ArrayBuffer(%1); } catch (e) {}").arg(widgetCollectionBufferBytes);
}

QString widgetMessageRelayScript()
{
    // The channel's client library stays private to this function scope.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString client = library.open(QIODevice::ReadOnly) ? QString::fromUtf8(library.readAll()) : QString();
    return QStringLiteral("(function () {\n") + client + QStringLiteral(R"JS(
;
var transport = window.qt && window.qt.webChannelTransport;
var endpoint = null;
var waiting = [];
// The page's budget is kept here, before a message leaves the page: past it
// a message costs the application nothing, and a dropped command is
// answered from here, all of one turn's answers in one event.
var second = -1, used = 0, answers = [];
function answer(body, error) {
    if (!body || typeof body !== 'object' || body.type !== 'command' || typeof body.method !== 'string'
        || typeof body.id !== 'number' || !Number.isInteger(body.id)) return;
    if (!answers.length) setTimeout(function () {
        var text = JSON.stringify(answers);
        answers = [];
        document.dispatchEvent(new CustomEvent('%5', { detail: text }));
    }, 0);
    answers.push({ id: body.id, ok: false, error: error });
}
// Deeper than this the channel refuses the message without a word.
function tooDeep(value) {
    var stack = [[value, 1]];
    while (stack.length) {
        var top = stack.pop(), item = top[0], depth = top[1];
        if (!item || typeof item !== 'object') continue;
        if (depth > %7) return true;
        for (var key in item) stack.push([item[key], depth + 1]);
    }
    return false;
}
document.addEventListener('%1', function (event) {
    var message = null;
    try { message = JSON.parse(String(event.detail)); } catch (e) {}
    var now = Math.floor(performance.now() / 1000);
    if (now !== second) { second = now; used = 0; }
    if (used >= %6) { answer(message, '%8'); return; }
    ++used;
    if (tooDeep(message)) { answer(message, '%9'); return; }
    if (waiting) waiting.push(message);
    else if (endpoint) endpoint.postMessage(message);
});
// The state this document holds: its keys in order and, by key, each
// member's JSON text or, for a member kept in parts, the same again.
// Changes apply only to the state they were made from; anything else makes
// the relay ask for the whole state once.
var held = null, heldNumber = -1, asking = false;
function applyChanges(node, changes) {
    if (!changes || typeof changes !== 'object') return null;
    var keys = changes.keys !== undefined ? changes.keys : node && node.keys;
    if (!Array.isArray(keys)) return null;
    var values = new Map();
    for (var i = 0; i < keys.length; i++) {
        if (typeof keys[i] !== 'string') return null;
        if (node && node.values.has(keys[i])) values.set(keys[i], node.values.get(keys[i]));
    }
    var changed = changes.values || [];
    if (!Array.isArray(changed)) return null;
    for (var j = 0; j < changed.length; j++) {
        var key = changed[j] && changed[j][0], value = changed[j] && changed[j][1];
        if (typeof key !== 'string') return null;
        if (typeof value !== 'string') {
            var before = values.get(key);
            value = applyChanges(before && typeof before === 'object' ? before : null, value);
            if (!value) return null;
        }
        values.set(key, value);
    }
    for (var k = 0; k < keys.length; k++) if (!values.has(keys[k])) return null;
    return { keys: keys, values: values };
}
function stateText(node) {
    var members = [];
    for (var i = 0; i < node.keys.length; i++) {
        var value = node.values.get(node.keys[i]);
        members.push(JSON.stringify(node.keys[i]) + ':' + (typeof value === 'string' ? value : stateText(value)));
    }
    return '{' + members.join(',') + '}';
}
function askAgain() {
    if (asking) return;
    asking = true;
    endpoint.resync();
}
function receiveState(message) {
    if (!message || typeof message !== 'object' || typeof message.number !== 'number'
        || !(message.number > heldNumber)) return;
    var whole = message.base === undefined;
    if (!whole && (message.base !== heldNumber || !held)) { askAgain(); return; }
    var next = applyChanges(whole ? null : held, message.state);
    if (!next) { askAgain(); return; }
    held = next;
    heldNumber = message.number;
    asking = false;
    document.dispatchEvent(new CustomEvent('%2', { detail: stateText(next) }));
}
if (transport && typeof QWebChannel === 'function') {
    new QWebChannel(transport, function (channel) {
        endpoint = channel.objects.vorn;
        var queued = waiting;
        waiting = null;
        queued.forEach(function (body) { endpoint.postMessage(body); });
        endpoint.stateChanges.connect(receiveState);
        askAgain();
    });
}
// What each update leaves behind is collected now and then, before the
// engine would get to it on its own.
setInterval(function () { %3 }, %4);
})();
)JS").arg(QLatin1String(messageEvent), QLatin1String(stateEvent), widgetCollectionScript(),
          QString::number(widgetCollectionIntervalMs), QLatin1String(repliesEvent),
          QString::number(WidgetCoordinator::messagesPerSecond), QString::number(widgetMessageDepthLimit),
          WidgetCoordinator::droppedMessage, WidgetCoordinator::tooDeepMessage);
}

QString widgetMessageShimScript()
{
    return QStringLiteral(R"JS((function () {
var stringify = JSON.stringify, parse = JSON.parse, text = String;
var dispatch = EventTarget.prototype.dispatchEvent;
var Message = CustomEvent;
var root = document;
function copy(body) {
    if (body === undefined) return null;
    try { return parse(stringify(body)); } catch (e) { return null; }
}
var vorn = Object.freeze({
    postMessage: function (body) {
        dispatch.call(root, new Message('%1', { detail: stringify(copy(body)) }));
    }
});
Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ vorn: vorn }) }),
    writable: false, configurable: false, enumerable: false
});
// The same call an evaluated "Vorn._update(...)" makes: Vorn looked up in
// the page's globals at the time, its errors left with the page.
EventTarget.prototype.addEventListener.call(root, '%2', function (event) {
    var state;
    try { state = parse(text(event.detail)); } catch (e) { return; }
    try { Vorn._update(state); } catch (e) {}
});
// Answers the relay gives itself, one Vorn._reply each, as the host's are.
EventTarget.prototype.addEventListener.call(root, '%3', function (event) {
    var replies;
    try { replies = parse(text(event.detail)); } catch (e) { return; }
    if (!Array.isArray(replies)) return;
    for (var i = 0; i < replies.length; i++) {
        try { Vorn._reply(replies[i]); } catch (e) {}
    }
});
})();
)JS").arg(QLatin1String(messageEvent), QLatin1String(stateEvent), QLatin1String(repliesEvent));
}

void addWidgetDocumentScript(QWebEnginePage &page, const QString &name, const QString &source)
{
    addScript(page, name, source, QWebEngineScript::MainWorld, false);
}

void attachWidgetChannel(QWebEnginePage &page, QWebChannel &channel, WidgetMessageEndpoint &endpoint)
{
    // Negative: each change is sent when it happens (to a page still busy
    // with the last one, right after it).
    channel.setPropertyUpdateInterval(-1);
    channel.registerObject(QStringLiteral("vorn"), &endpoint);
    page.setWebChannel(&channel, widgetChannelWorld);
}

void installWidgetScripts(QWebEnginePage &page, const QString &sdkSource)
{
    addScript(page, QStringLiteral("vorn-isolation"), widgetIsolationScript(), QWebEngineScript::MainWorld, true);
    addScript(page, QStringLiteral("vorn-message-relay"), widgetMessageRelayScript(), widgetChannelWorld, false);
    addWidgetDocumentScript(page, QStringLiteral("vorn-message-handler"), widgetMessageShimScript());
    if (!sdkSource.isEmpty())
        addWidgetDocumentScript(page, QStringLiteral("vorn-sdk"), sdkSource);
}

} // namespace tavlora
