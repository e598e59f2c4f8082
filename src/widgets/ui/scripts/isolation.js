// Runs in every frame of a widget page, in the page's own world, before the
// page's scripts: takes WebRTC (whose traffic no request interceptor sees),
// WebTransport and shared workers out of the page and out of every frame it
// adds, before the page can reach one, and answers location requests with a
// denial (the engine never asks the host).
//
// A frame the page adds gets an empty document of its own at once, with
// fresh globals, before this script can run there. So every frame below the
// top one is cleaned and wrapped the same way whenever the page could next
// run: after each way it has to add or reach a frame, before any of its code
// that the engine calls while a frame is being inserted (the frame's load
// event, mutation events, custom element constructors and callbacks), and
// before each function that hands a frame's window or document to the page
// returns (its element's getters, open() by name: for a frame inside a
// shadow tree, which window[i] leaves out, the only ways to it). Only
// functions taken before the page ran are used, so a page that replaces
// built-ins cannot get between.
(function (config) {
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

var keepsWebRtc = config.keepWebRtc === true;
function hidden(name) {
    var webRtc = apply(startsWith, name, ['RTC']) || apply(startsWith, name, ['webkitRTC']);
    return (webRtc && !keepsWebRtc) || name === 'WebTransport' || name === 'SharedWorker';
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
// open() finds a frame by its name, also one inside a shadow tree.
function handOutOpened(win) {
    var original = own(win, 'open', 'value');
    if (!original) return;
    var d = describe(win, 'open');
    define(win, 'open', { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () {
            var opened;
            try { opened = apply(original, this, arguments); } finally { sweepAll(); }
            if (opened) clean(opened);
            return opened;
        } });
}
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
var mutationEvents = ['DOMNodeInserted', 'DOMNodeInsertedIntoDocument', 'DOMSubtreeModified'];
function sweepOnLoad(event) {
    var frame = apply(eventTarget, event, []);
    if (isFrame(frame)) noteRootOf(frame);
    sweepAll();
}
function sweepFirst(target) {
    try { apply(listen, target, ['load', sweepOnLoad, true]); } catch (e) {}
    for (var i = 0; i < mutationEvents.length; i++) {
        try { apply(listen, target, [mutationEvents[i], sweepAll, true]); } catch (e) {}
    }
}
function listenFirst(win, doc) {
    sweepFirst(win);
    sweepFirst(doc);
    // Frames the parser adds: observers run before the next script does.
    try {
        new win.MutationObserver(sweepAll).observe(doc, { __proto__: null, childList: true, subtree: true });
    } catch (e) {}
}
// document.open() takes every listener off the document and its window, ours
// included: they are back before the page runs again. With three arguments
// it opens a window by name, as open() does.
function listenAgainAfterOpen(proto) {
    var original = own(proto, 'open', 'value');
    if (!original) return;
    var d = describe(proto, 'open');
    define(proto, 'open', { __proto__: null, writable: d.writable, enumerable: d.enumerable, configurable: true,
        value: function () {
            var opened;
            try {
                opened = apply(original, this, arguments);
            } finally {
                var win = windowOfDocument(this);
                if (win) listenFirst(win, this);
                sweepAll();
            }
            if (opened && arguments.length > 2) clean(opened);
            return opened;
        } });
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
    handOutOpened(win);
    listenAgainAfterOpen(win.Document && win.Document.prototype);
    listenToShadows(win.Element && win.Element.prototype);
    parseRecordingShadows(win.DOMParser && win.DOMParser.prototype);
    listenFirst(win, win.document);
    defineThroughStandIn(win.CustomElementRegistry && win.CustomElementRegistry.prototype);
}

guard(window);
sweepAll();
})
