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
    // next run: after each way it has to add or reach a frame, before any of
    // its code that the engine calls while a frame is being inserted (the
    // frame's load event, mutation events, custom element constructors and
    // callbacks), and before each function that hands a frame's window or
    // document to the page returns (its element's getters, open() by name:
    // for a frame inside a shadow tree, which window[i] leaves out, the only
    // ways to it). Only functions taken before the page ran are used, so a
    // page that replaces built-ins cannot get between.
    return QStringLiteral(R"JS((function () {
'use strict';
var apply = Reflect.apply, ownNames = Object.getOwnPropertyNames;
var describe = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
var hasOwn = Object.prototype.hasOwnProperty, startsWith = String.prototype.startsWith;
var lowerCase = String.prototype.toLowerCase;
var has = WeakSet.prototype.has, add = WeakSet.prototype.add;
var mapGet = WeakMap.prototype.get, mapSet = WeakMap.prototype.set, mapDelete = WeakMap.prototype.delete;
var Ref = WeakRef, deref = WeakRef.prototype.deref;
var setAdd = Set.prototype.add, setDelete = Set.prototype.delete, setEach = Set.prototype.forEach;
var construct = Reflect.construct, create = Object.create, setPrototype = Object.setPrototypeOf;
var listen = EventTarget.prototype.addEventListener;
var seen = new WeakSet();
var root = window.top;

// A function the object itself holds (as a value or a getter); none that
// the page put on Object.prototype.
function own(object, name, kind) {
    var d = object && describe(object, name);
    return d && apply(hasOwn, d, [kind]) && typeof d[kind] === 'function' ? d[kind] : undefined;
}
// The DOM's own functions, taken before the page ran and before the
// wrappers below: they serve the nodes and windows of every frame alike.
var frameCount = own(window, 'length', 'get');   // window.length, which a page may replace
var frameWindows = [own(HTMLIFrameElement.prototype, 'contentWindow', 'get'),
                    own(HTMLFrameElement.prototype, 'contentWindow', 'get'),
                    own(HTMLObjectElement.prototype, 'contentWindow', 'get')];
var documentWindow = own(Document.prototype, 'defaultView', 'get');
var rootOf = own(Node.prototype, 'getRootNode', 'value');
var shadowMode = own(ShadowRoot.prototype, 'mode', 'get');
var localName = own(Element.prototype, 'localName', 'get'), eventTarget = own(Event.prototype, 'target', 'get');
var selectInFragment = own(DocumentFragment.prototype, 'querySelectorAll', 'value');
var selectors = [own(Document.prototype, 'querySelectorAll', 'value'), selectInFragment,
                 own(Element.prototype, 'querySelectorAll', 'value')];
var listLength = own(NodeList.prototype, 'length', 'get'), listItem = own(NodeList.prototype, 'item', 'value');
var templateContent = own(HTMLTemplateElement.prototype, 'content', 'get');
var attributeOf = own(Element.prototype, 'getAttribute', 'value');
var hasAttribute = own(Element.prototype, 'hasAttribute', 'value');
var parentOf = own(Node.prototype, 'parentNode', 'get');
var appendChild = own(Node.prototype, 'appendChild', 'value');
var removeChild = own(Node.prototype, 'removeChild', 'value');
var emptyFragment = own(DocumentFragment.prototype, 'replaceChildren', 'value');
var attachShadow = own(Element.prototype, 'attachShadow', 'value');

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
function windowOfFrame(frame) {
    for (var i = 0; i < frameWindows.length; i++) {
        try { return apply(frameWindows[i], frame, []); } catch (e) {}
    }
    return null;
}
function windowOfDocument(doc) {
    try { return apply(documentWindow, doc, []); } catch (e) { return null; }
}
function each(list, visit) {
    var count = list ? apply(listLength, list, []) : 0;
    for (var i = 0; i < count; i++) visit(apply(listItem, list, [i]));
}
function select(node, selector) {
    for (var i = 0; i < selectors.length; i++) {
        try { return apply(selectors[i], node, [selector]); } catch (e) {}
    }
    return null;
}

// Frames inside shadow trees are in neither window.length nor window[i].
// Every shadow root found holding a frame is kept (weakly) and its frames
// swept with the others: found when one of its frames loads (each shadow
// root the page attaches or parses is listened to first) and when one is
// handed out.
var framing = new WeakSet(), framingRoots = new Set();
function isShadowRoot(node) {
    try { apply(shadowMode, node, []); return true; } catch (e) { return false; }
}
function isFrame(node) {
    var name = null;
    try { name = apply(localName, node, []); } catch (e) {}
    return name === 'iframe' || name === 'frame' || name === 'object';
}
function noteRootOf(frame) {
    var top = null;
    try { top = apply(rootOf, frame, []); } catch (e) {}
    if (!top || apply(has, framing, [top]) || !isShadowRoot(top)) return;
    apply(add, framing, [top]);
    apply(setAdd, framingRoots, [new Ref(top)]);
}
// The frames below a window, by index.
function sweep(win) {
    var count = 0;
    try { count = apply(frameCount, win, []); } catch (e) { return; }
    for (var i = 0; i < count; i++) {
        try { clean(win[i]); } catch (e) {}
    }
}
function clean(win) {
    guard(win);
    sweep(win);
}
function sweepFrame(frame) {
    var win = windowOfFrame(frame);
    if (win) try { clean(win); } catch (e) {}
}
function sweepShadow(ref) {
    var shadow = apply(deref, ref, []);
    if (shadow) each(apply(selectInFragment, shadow, ['iframe, frame, object']), sweepFrame);
    else apply(setDelete, framingRoots, [ref]);
}
function sweepAll() {
    sweep(root);
    if (window !== root) sweep(window);
    apply(setEach, framingRoots, [sweepShadow]);
}
// A window the page is about to get: cleaned first, with every frame below
// it, wherever its frame lives.
function handOut(win, frame) {
    if (frame) noteRootOf(frame);
    sweepAll();
    if (win) clean(win);
}

// Descriptors without a prototype, so that nothing the page put on
// Object.prototype takes part.
function after(proto, name) {
    var original = own(proto, name, 'value');
    if (!original) return;
    var d = describe(proto, name);
    define(proto, name, { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () { try { return apply(original, this, arguments); } finally { sweepAll(); } } });
}
function afterSet(proto, name) {
    var set = own(proto, name, 'set');
    if (!set) return;
    var d = describe(proto, name);
    define(proto, name, { __proto__: null, get: d.get, enumerable: d.enumerable, configurable: true,
        set: function (value) { try { apply(set, this, [value]); } finally { sweepAll(); } } });
}
function handOutWindow(proto, name) {
    var get = own(proto, name, 'get');
    if (!get) return;
    var d = describe(proto, name);
    define(proto, name, { __proto__: null, set: d.set, enumerable: d.enumerable, configurable: true,
        get: function () { var win = apply(get, this, []); handOut(win, this); return win; } });
}
function handOutDocument(proto, name) {
    var get = own(proto, name, 'get');
    if (!get) return;
    var d = describe(proto, name);
    define(proto, name, { __proto__: null, set: d.set, enumerable: d.enumerable, configurable: true,
        get: function () { var doc = apply(get, this, []); handOut(windowOfDocument(doc), this); return doc; } });
}
function handOutSvgDocument(proto, name) {
    var original = own(proto, name, 'value');
    if (!original) return;
    var d = describe(proto, name);
    define(proto, name, { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () {
            var doc = apply(original, this, arguments);
            handOut(windowOfDocument(doc), this);
            return doc;
        } });
}
// open() finds a frame by its name, also one inside a shadow tree; so does
// document.open() with three arguments.
function handOutOpened(object, name, opensWindow) {
    var original = own(object, name, 'value');
    if (!original) return;
    var d = describe(object, name);
    define(object, name, { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () {
            var opened;
            try { opened = apply(original, this, arguments); } finally { sweepAll(); }
            if (opened && opensWindow(arguments)) clean(opened);
            return opened;
        } });
}
function always() { return true; }
function withThreeArguments(args) { return args.length > 2; }
function wrapAll(type, names, wrap) {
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
function sweepOnInsertion(event) {
    var frame = apply(eventTarget, event, []);
    if (isFrame(frame)) noteRootOf(frame);
    sweepAll();
}
function sweepFirst(target) {
    for (var i = 0; i < insertionEvents.length; i++) {
        try { apply(listen, target, [insertionEvents[i], sweepOnInsertion, true]); } catch (e) {}
    }
}
// Shadow roots declared in markup that DOMParser reads: the markup is read
// without them, and each declaring template then becomes its host's shadow
// root here, as the engine would have made it, but listened to. As with the
// engine's, a later declaration for the same host and the host's first
// attachShadow() get that root back, emptied.
var declared = new WeakMap();
function listenToShadows(proto) {
    var original = own(proto, 'attachShadow', 'value');
    if (!original) return;
    var d = describe(proto, 'attachShadow');
    define(proto, 'attachShadow', { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () {
            var shadow = apply(mapGet, declared, [this]);
            if (shadow) {
                apply(mapDelete, declared, [this]);
                apply(emptyFragment, shadow, []);
                return shadow;
            }
            shadow = apply(original, this, arguments);
            sweepFirst(shadow);
            return shadow;
        } });
}
function attachDeclared(container) {
    each(select(container, 'template'), function (template) {
        var content = apply(templateContent, template, []);
        attachDeclared(content);
        var mode = apply(attributeOf, template, ['shadowroot']);
        mode = typeof mode === 'string' ? apply(lowerCase, mode, []) : '';
        if (mode !== 'open' && mode !== 'closed') return;
        var host = apply(parentOf, template, []);
        var shadow = apply(mapGet, declared, [host]);
        if (shadow) {
            apply(emptyFragment, shadow, []);
        } else {
            var options = { __proto__: null, mode: mode,
                            delegatesFocus: apply(hasAttribute, template, ['shadowrootdelegatesfocus']) };
            try { shadow = apply(attachShadow, host, [options]); } catch (e) { return; }
            sweepFirst(shadow);
            apply(mapSet, declared, [host, shadow]);
        }
        apply(appendChild, shadow, [content]);
        apply(removeChild, host, [template]);
    });
}
function parseRecordingShadows(proto) {
    var original = own(proto, 'parseFromString', 'value');
    if (!original) return;
    var d = describe(proto, 'parseFromString');
    define(proto, 'parseFromString', { __proto__: null, writable: d.writable, enumerable: d.enumerable,
                                       configurable: true,
        value: function parseFromString(text, type, options) {
            var declared = options !== undefined && options !== null && !!options.includeShadowRoots;
            var doc = apply(original, this, [text, type]);
            if (declared) attachDeclared(doc);
            return doc;
        } });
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
    var original = own(proto, 'define', 'value');
    if (!original) return;
    var d = describe(proto, 'define');
    define(proto, 'define', { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function define(name, constructor, options) {
            if (typeof constructor !== 'function') return apply(original, this, arguments);
            return apply(original, this, [name, standIn(constructor), options]);
        } });
}
// Each frame's globals once: read without running a getter the page may
// have put in their place.
function realmOf(win) {
    var d = describe(win, 'Object');
    return d && apply(hasOwn, d, ['value']) && d.value ? d.value : win;
}
function guard(win) {
    var realm = realmOf(win);
    if (apply(has, seen, [realm])) return;
    apply(add, seen, [realm]);
    strip(win);
    refuseLocation(win);
    wrapAll(win.Node, ['appendChild', 'insertBefore', 'replaceChild'], after);
    wrapAll(win.Element, ['append', 'prepend', 'replaceChildren', 'before', 'after', 'replaceWith',
                          'insertAdjacentElement', 'insertAdjacentHTML'], after);
    wrapAll(win.CharacterData, ['before', 'after', 'replaceWith'], after);
    wrapAll(win.DocumentType, ['before', 'after', 'replaceWith'], after);
    wrapAll(win.Document, ['append', 'prepend', 'replaceChildren', 'write', 'writeln', 'execCommand'], after);
    wrapAll(win.DocumentFragment, ['append', 'prepend', 'replaceChildren'], after);
    wrapAll(win.Range, ['insertNode', 'surroundContents'], after);
    wrapAll(win.Element, ['innerHTML', 'outerHTML'], afterSet);
    wrapAll(win.ShadowRoot, ['innerHTML'], afterSet);
    wrapAll(win.Document, ['body'], afterSet);
    wrapAll(win.HTMLIFrameElement, ['contentWindow'], handOutWindow);
    wrapAll(win.HTMLFrameElement, ['contentWindow'], handOutWindow);
    wrapAll(win.HTMLObjectElement, ['contentWindow'], handOutWindow);
    wrapAll(win.HTMLIFrameElement, ['contentDocument'], handOutDocument);
    wrapAll(win.HTMLFrameElement, ['contentDocument'], handOutDocument);
    wrapAll(win.HTMLObjectElement, ['contentDocument'], handOutDocument);
    wrapAll(win.HTMLIFrameElement, ['getSVGDocument'], handOutSvgDocument);
    wrapAll(win.HTMLObjectElement, ['getSVGDocument'], handOutSvgDocument);
    wrapAll(win.HTMLEmbedElement, ['getSVGDocument'], handOutSvgDocument);
    handOutOpened(win, 'open', always);
    handOutOpened(win.Document && win.Document.prototype, 'open', withThreeArguments);
    listenToShadows(win.Element && win.Element.prototype);
    parseRecordingShadows(win.DOMParser && win.DOMParser.prototype);
    sweepFirst(win);
    sweepFirst(win.document);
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
