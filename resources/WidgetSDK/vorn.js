/*
 * Tavlora widget SDK: the page side of the widget protocol.
 *
 * The host injects this script at document creation; a page may also load it
 * itself from "_vorn/vorn.js". The second copy finds the first and stops.
 *
 * Widget code uses:
 *   Vorn.state                      the latest state object (null before the first push)
 *   Vorn.subscribe(fn)              fn(state) now (when a state exists) and on every push;
 *                                   returns a function that unsubscribes
 *   Vorn.command(method, args)      a Promise that resolves when the host replies ok and
 *                                   rejects with an Error carrying the host's message
 *   Vorn.refreshControls()          declare the touch controls again right away
 * Touch controls are the elements marked with the attribute "data-vorn-control".
 * The host calls Vorn._update, Vorn._reply, Vorn._activate and Vorn._scroll.
 */
(function () {
    "use strict";
    if (window.Vorn && window.Vorn.sdkVersion) {
        return;
    }

    var MAX_CONTROLS = 100;
    var MAX_WAITING = 500;
    var COORDINATE_LIMIT = 10000;
    var CONTROL_SELECTOR = "[data-vorn-control]";

    var state = null;
    var subscribers = [];
    var pending = new Map();
    var nextCommandId = 1;
    var outbox = [];
    var flushTimer = 0;
    var flushDelay = 25;
    var controlElements = new Map();
    var elementIds = new WeakMap();
    var nextControlId = 1;
    var lastControlsJson = null;
    var controlsFrame = 0;

    function handler() {
        var webkit = window.webkit;
        var handlers = webkit && webkit.messageHandlers;
        var vorn = handlers && handlers.vorn;
        return vorn && typeof vorn.postMessage === "function" ? vorn : null;
    }

    // The host's message bridge may appear after this script runs; messages
    // wait in order until it does.
    function post(message) {
        outbox.push(message);
        if (outbox.length > MAX_WAITING) {
            outbox.shift();
        }
        flush();
    }

    function flush() {
        var target = handler();
        if (!target) {
            if (!flushTimer) {
                flushDelay = Math.min(flushDelay * 2, 1000);
                flushTimer = window.setTimeout(function () {
                    flushTimer = 0;
                    flush();
                }, flushDelay);
            }
            return;
        }
        flushDelay = 25;
        while (outbox.length) {
            target.postMessage(outbox.shift());
        }
    }

    function report(error) {
        window.setTimeout(function () { throw error; }, 0);
    }

    function notify(fn) {
        try {
            fn(state);
        } catch (error) {
            report(error);
        }
    }

    function applyTheme(theme) {
        var root = document.documentElement;
        if (!root || !theme) {
            return;
        }
        var hex = /^#[0-9a-fA-F]{6}$/;
        if (typeof theme.accent === "string" && hex.test(theme.accent)) {
            if (root.style.getPropertyValue("--vorn-accent") !== theme.accent) {
                root.style.setProperty("--vorn-accent", theme.accent);
            }
        }
        if (typeof theme.primary === "string" && hex.test(theme.primary)) {
            if (root.style.getPropertyValue("--vorn-primary") !== theme.primary) {
                root.style.setProperty("--vorn-primary", theme.primary);
            }
        }
    }

    function applyTouchMode(on) {
        var root = document.documentElement;
        if (root) {
            root.classList.toggle("vorn-touch", on === true);
        }
    }

    function update(next) {
        if (!next || typeof next !== "object" || Array.isArray(next)) {
            return;
        }
        state = next;
        applyTheme(next.theme);
        applyTouchMode(next.touchMode);
        subscribers.slice().forEach(notify);
        scheduleControls();
    }

    function reply(answer) {
        if (!answer || typeof answer !== "object") {
            return;
        }
        var entry = pending.get(answer.id);
        if (!entry) {
            return;
        }
        pending.delete(answer.id);
        if (answer.ok === true) {
            entry.resolve(true);
        } else {
            var message = typeof answer.error === "string" && answer.error ? answer.error : "The command failed";
            entry.reject(new Error(message));
        }
    }

    function command(method, args) {
        if (typeof method !== "string" || !method) {
            return Promise.reject(new Error("A command needs a method name"));
        }
        var id = nextCommandId++;
        var message = { type: "command", id: id, method: method };
        if (args && typeof args === "object" && !Array.isArray(args)) {
            message.arguments = args;
        }
        return new Promise(function (resolve, reject) {
            pending.set(id, { resolve: resolve, reject: reject });
            post(message);
        });
    }

    function subscribe(fn) {
        if (typeof fn !== "function") {
            return function () {};
        }
        subscribers.push(fn);
        if (state) {
            notify(fn);
        }
        return function () {
            var index = subscribers.indexOf(fn);
            if (index >= 0) {
                subscribers.splice(index, 1);
            }
        };
    }

    // Controls ---------------------------------------------------------------

    function controlId(element) {
        var id = elementIds.get(element);
        if (!id) {
            id = nextControlId++;
            elementIds.set(element, id);
        }
        return id;
    }

    function isEnabled(element) {
        if (element.disabled === true) {
            return false;
        }
        if (element.getAttribute("aria-disabled") === "true") {
            return false;
        }
        return !element.closest("[inert]");
    }

    // The visible part of an element: its box cut by every ancestor that clips
    // its overflow and by the page itself, so that a control scrolled out of
    // view never claims a touch meant for something else.
    function visibleRect(element) {
        var rect = element.getBoundingClientRect();
        var left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
        for (var node = element.parentElement; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
            var style = window.getComputedStyle(node);
            if (style.overflowX !== "visible" || style.overflowY !== "visible") {
                var clip = node.getBoundingClientRect();
                left = Math.max(left, clip.left);
                top = Math.max(top, clip.top);
                right = Math.min(right, clip.right);
                bottom = Math.min(bottom, clip.bottom);
            }
        }
        left = Math.max(left, 0);
        top = Math.max(top, 0);
        right = Math.min(right, window.innerWidth);
        bottom = Math.min(bottom, window.innerHeight);
        if (right - left < 1 || bottom - top < 1) {
            return null;
        }
        var style2 = window.getComputedStyle(element);
        if (style2.visibility === "hidden" || style2.display === "none" || style2.pointerEvents === "none") {
            return null;
        }
        return { x: left, y: top, width: right - left, height: bottom - top };
    }

    function round(value) {
        return Math.round(value * 100) / 100;
    }

    function collectControls() {
        var items = [];
        controlElements = new Map();
        var elements = document.querySelectorAll(CONTROL_SELECTOR);
        for (var i = 0; i < elements.length && items.length < MAX_CONTROLS; i++) {
            var element = elements[i];
            var rect = visibleRect(element);
            if (!rect) {
                continue;
            }
            var values = [rect.x, rect.y, rect.width, rect.height].map(round);
            if (values.some(function (v) { return !isFinite(v) || Math.abs(v) >= COORDINATE_LIMIT; })) {
                continue;
            }
            var id = controlId(element);
            controlElements.set(id, element);
            items.push({ id: id, x: values[0], y: values[1], width: values[2], height: values[3], enabled: isEnabled(element) });
        }
        return items;
    }

    function declareControls() {
        controlsFrame = 0;
        if (!document.body) {
            return;
        }
        var items = collectControls();
        var json = JSON.stringify(items);
        if (json === lastControlsJson) {
            return;
        }
        lastControlsJson = json;
        post({ type: "controls", items: items });
    }

    function scheduleControls() {
        if (!controlsFrame) {
            controlsFrame = window.requestAnimationFrame(declareControls);
        }
    }

    function refreshControls() {
        if (controlsFrame) {
            window.cancelAnimationFrame(controlsFrame);
        }
        lastControlsJson = null;
        declareControls();
    }

    function activate(id) {
        var element = controlElements.get(id);
        if (!element || !element.isConnected || !isEnabled(element)) {
            return;
        }
        var tag = element.tagName;
        if (tag === "TEXTAREA" || (tag === "INPUT" && element.type !== "button" && element.type !== "checkbox") || element.isContentEditable) {
            element.focus();
            return;
        }
        element.click();
    }

    function scrollableAt(element) {
        for (var node = element; node && node !== document.documentElement; node = node.parentElement) {
            var style = window.getComputedStyle(node);
            var scrolls = style.overflowY === "auto" || style.overflowY === "scroll";
            if (scrolls && node.scrollHeight > node.clientHeight) {
                return node;
            }
        }
        return document.scrollingElement || document.documentElement;
    }

    function scroll(x, y, delta) {
        if (!isFinite(x) || !isFinite(y) || !isFinite(delta) || delta === 0) {
            return;
        }
        var element = document.elementFromPoint(x, y) || document.body;
        if (!element) {
            return;
        }
        scrollableAt(element).scrollBy(0, delta);
        scheduleControls();
    }

    function watchLayout() {
        var observer = new MutationObserver(scheduleControls);
        observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
        if (window.ResizeObserver) {
            new ResizeObserver(scheduleControls).observe(document.documentElement);
        }
        window.addEventListener("resize", scheduleControls);
        document.addEventListener("scroll", scheduleControls, true);
        document.addEventListener("transitionend", scheduleControls, true);
        scheduleControls();
    }

    function start() {
        watchLayout();
        post({ type: "ready" });
    }

    var api = {
        sdkVersion: 1,
        get state() { return state; },
        subscribe: subscribe,
        command: command,
        refreshControls: refreshControls,
        _update: update,
        _reply: reply,
        _activate: activate,
        _scroll: scroll
    };
    Object.defineProperty(window, "Vorn", { value: Object.freeze(api), writable: false, configurable: false, enumerable: true });

    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", start, { once: true });
    } else {
        start();
    }
})();
