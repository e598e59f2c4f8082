/*
 * Small helpers shared by Tavlora's own widgets: value formatting that never
 * shows "0" or "NaN" for a missing value, DOM building without HTML strings,
 * sparklines, icons and command buttons. Loaded from "_vorn/vorn-ui.js".
 */
(function () {
    "use strict";
    if (window.VornUI) {
        return;
    }

    var SVG = "http://www.w3.org/2000/svg";
    var DASH = "—";

    function num(value) {
        return typeof value === "number" && isFinite(value) ? value : null;
    }

    function obj(value) {
        return value && typeof value === "object" && !Array.isArray(value) ? value : null;
    }

    function list(value) {
        return Array.isArray(value) ? value : [];
    }

    function str(value) {
        return typeof value === "string" && value.trim() ? value : null;
    }

    function h(tag, props) {
        var element = document.createElement(tag);
        if (props) {
            Object.keys(props).forEach(function (key) {
                var value = props[key];
                if (value === null || value === undefined || value === false) {
                    return;
                }
                if (key === "text") {
                    element.textContent = value;
                } else if (key === "class") {
                    element.className = value;
                } else {
                    element.setAttribute(key, value === true ? "" : value);
                }
            });
        }
        for (var i = 2; i < arguments.length; i++) {
            append(element, arguments[i]);
        }
        return element;
    }

    function append(parent, child) {
        if (child === null || child === undefined || child === false) {
            return;
        }
        if (Array.isArray(child)) {
            child.forEach(function (c) { append(parent, c); });
        } else if (typeof child === "string") {
            parent.appendChild(document.createTextNode(child));
        } else {
            parent.appendChild(child);
        }
    }

    // Replaces an element's children only when the new text differs, so
    // pushes that change nothing cause no relayout.
    function text(element, value, placeholder) {
        var empty = value === null || value === undefined || value === "";
        var shown = empty ? (placeholder === undefined ? DASH : placeholder) : String(value);
        if (element.textContent !== shown) {
            element.textContent = shown;
        }
        flag(element, "is-empty", empty);
    }

    // Adds or removes a class only when that changes something.
    function flag(element, name, on) {
        if (element.classList.contains(name) !== !!on) {
            element.classList.toggle(name, !!on);
        }
    }

    // Writes an attribute (null removes it) only when its value changes.
    function attr(element, name, value) {
        if (value === null || value === undefined || value === false) {
            if (element.hasAttribute(name)) {
                element.removeAttribute(name);
            }
            return;
        }
        var shown = value === true ? "" : String(value);
        if (element.getAttribute(name) !== shown) {
            element.setAttribute(name, shown);
        }
    }

    // Sets a boolean property such as disabled only when it changes.
    function prop(element, name, value) {
        if (element[name] !== value) {
            element[name] = value;
        }
    }

    function style(element, name, value) {
        if (element.style[name] !== value) {
            element.style[name] = value;
        }
    }

    // Replaces a list's children when the key of what they show changed.
    function children(element, key, build) {
        if (element.getAttribute("data-key") === key) {
            return false;
        }
        element.setAttribute("data-key", key);
        var rows = build();
        element.replaceChildren.apply(element, Array.isArray(rows) ? rows : [rows]);
        return true;
    }

    function fixed(value, digits) {
        return value.toFixed(digits).replace(/\.0+$/, "");
    }

    function percent(value) {
        var v = num(value);
        return v === null ? null : String(Math.round(Math.max(0, Math.min(100, v))));
    }

    var BINARY = ["B", "KB", "MB", "GB", "TB", "PB"];

    // [value, unit] in powers of 1024 (memory, as activity monitors show it)
    // or of 1000 with decimal set (storage, as drives are labelled).
    function bytesParts(value, decimal) {
        var v = num(value);
        if (v === null || v < 0) {
            return null;
        }
        var base = decimal ? 1000 : 1024;
        var i = 0;
        while (v >= base && i < BINARY.length - 1) {
            v /= base;
            i++;
        }
        var digits = i === 0 ? 0 : (v < 100 ? 1 : 0);
        return [fixed(v, digits), BINARY[i]];
    }

    function bytes(value, decimal) {
        var parts = bytesParts(value, decimal);
        return parts ? parts[0] + " " + parts[1] : null;
    }

    function rateParts(value) {
        var parts = bytesParts(value, true);
        return parts ? [parts[0], parts[1] + "/s"] : null;
    }

    function rate(value) {
        var parts = rateParts(value);
        return parts ? parts[0] + " " + parts[1] : null;
    }

    function duration(seconds) {
        var s = num(seconds);
        if (s === null || s < 0) {
            return null;
        }
        var days = Math.floor(s / 86400);
        var hours = Math.floor((s % 86400) / 3600);
        var minutes = Math.floor((s % 3600) / 60);
        if (days > 0) {
            return days + " d " + hours + " h";
        }
        if (hours > 0) {
            return hours + " h " + minutes + " min";
        }
        return minutes + " min";
    }

    // A page formats the clock every second: building a formatter is far
    // dearer than using one, so each option set keeps its own. The key holds
    // the zone offset at that instant, so a change of time zone gets a new one.
    var dateFormats = new Map();

    function dateFormat(date, options) {
        var key = JSON.stringify(options) + "|" + date.getTimezoneOffset();
        var format = dateFormats.get(key);
        if (!format) {
            format = new Intl.DateTimeFormat(undefined, options);
            dateFormats.set(key, format);
        }
        return format;
    }

    function formatDate(date, options) {
        return dateFormat(date, options).format(date);
    }

    function formatDateParts(date, options) {
        return dateFormat(date, options).formatToParts(date);
    }

    // Sparkline ---------------------------------------------------------------

    function sparkPath(values, width, height, max) {
        var points = values.map(function (v, i) {
            var x = values.length === 1 ? width : (i / (values.length - 1)) * width;
            var y = height - (Math.max(0, v) / max) * height;
            return [x, Math.max(0, Math.min(height, y))];
        });
        var line = points.map(function (p, i) { return (i ? "L" : "M") + p[0].toFixed(1) + " " + p[1].toFixed(1); }).join(" ");
        var area = line + " L" + width + " " + height + " L0 " + height + " Z";
        return { line: line, area: area };
    }

    // Draws one or more series into an <svg class="spark">. series: [{values, alt}].
    // max: fixed top of the scale (e.g. 100 for percentages) or null to fit;
    // floor: the lowest top a fitted scale may have, so noise stays flat.
    // Returns the top of the scale used, or null when nothing was drawn.
    function sparkline(svg, series, max, floor) {
        var width = 300, height = 100;
        attr(svg, "viewBox", "0 0 " + width + " " + height);
        attr(svg, "preserveAspectRatio", "none");
        var clean = series.map(function (s) {
            return { alt: !!s.alt, values: list(s.values).map(num).filter(function (v) { return v !== null; }) };
        });
        var top = num(max);
        if (top === null || top <= 0) {
            top = 0;
            clean.forEach(function (s) { s.values.forEach(function (v) { top = Math.max(top, v); }); });
            top = Math.max(top * 1.15, num(floor) || 0);
            top = top > 0 ? top : 1;
        }
        var shapes = [];
        clean.forEach(function (s) {
            if (s.values.length < 2) {
                return;
            }
            var d = sparkPath(s.values, width, height, top);
            shapes.push(["area" + (s.alt ? " alt" : ""), d.area], ["line" + (s.alt ? " alt" : ""), d.line]);
        });
        var paths = svg.querySelectorAll("path");
        if (paths.length !== shapes.length) {
            while (svg.firstChild) {
                svg.removeChild(svg.firstChild);
            }
            shapes.forEach(function () { svg.appendChild(document.createElementNS(SVG, "path")); });
            paths = svg.querySelectorAll("path");
        }
        shapes.forEach(function (shape, i) {
            attr(paths[i], "class", shape[0]);
            attr(paths[i], "d", shape[1]);
        });
        return shapes.length > 0 ? top : null;
    }

    // A chart area: sparkline, a note while there is no history yet, and a
    // small label with the top of the scale. options: {floor, format} where
    // format(top) gives the label text (none without it).
    function chart(container, series, max, emptyText, options) {
        var svg = container.querySelector("svg.spark");
        if (!svg) {
            svg = document.createElementNS(SVG, "svg");
            svg.setAttribute("class", "spark");
            container.appendChild(svg);
        }
        var opts = options || {};
        var note = container.querySelector(".empty-note");
        var top = sparkline(svg, series, max, opts.floor);
        var drawn = top !== null;
        if (!drawn && !note) {
            note = h("div", { class: "empty-note" });
            container.appendChild(note);
        }
        if (note) {
            text(note, emptyText || "Collecting history…");
            show(note, !drawn);
        }
        var label = container.querySelector(".scale-top");
        flag(container, "scaled", typeof opts.format === "function");
        if (typeof opts.format === "function") {
            if (!label) {
                label = h("div", { class: "scale-top num" });
                container.appendChild(label);
            }
            text(label, drawn ? opts.format(top) : null, "");
            show(label, drawn);
        }
    }

    // Scale floors for charts of transfer rates and of percentages.
    var RATE_SCALE = { floor: 64000, format: function (top) { return rate(top); } };
    var PERCENT_SCALE = { format: function () { return "100%"; } };

    // Icons: simple stroked outlines keyed by the symbol names that the state
    // carries, so no icon font is needed.
    var ICONS = {
        "cpu": "M7 7h10v10H7z M9 3v4 M15 3v4 M9 17v4 M15 17v4 M3 9h4 M3 15h4 M17 9h4 M17 15h4",
        "gpu": "M3 7h18v10H3z M7 17v3 M11 17v3 M6 10.5h4v3H6z M14 12a2 2 0 1 0 .01 0",
        "memorychip": "M4 7h16v9H4z M7 16v3 M11 16v3 M15 16v3 M8 10v3 M12 10v3 M16 10v3",
        "internaldrive": "M3 14l3-8h12l3 8v5H3z M3 14h18 M16.5 17h.01",
        "network": "M12 3a9 9 0 1 0 .01 0 M3 12h18 M12 3c3.5 3 3.5 15 0 18 M12 3c-3.5 3-3.5 15 0 18",
        "arrow.down": "M12 4v16 M6 14l6 6 6-6",
        "arrow.up": "M12 20V4 M6 10l6-6 6 6",
        "waveform": "M3 12h3l2-6 4 12 3-9 2 3h4",
        "clock": "M12 3a9 9 0 1 0 .01 0 M12 7v5l3 2",
        "calendar": "M4 6h16v14H4z M4 10h16 M8 3v5 M16 3v5",
        "checklist": "M4 6l2 2 3-3 M4 14l2 2 3-3 M12 7h8 M12 15h8",
        "check": "M5 12.5l4.5 4.5L19 7",
        "video": "M3 7h12v10H3z M15 10.5l6-3.5v10l-6-3.5",
        "timer": "M12 5a8 8 0 1 0 .01 0 M12 9v4l2.5 2 M9.5 2h5",
        "play": "M7 4.5v15l12.5-7.5z",
        "pause": "M7 5h3.5v14H7z M13.5 5H17v14h-3.5z",
        "forward": "M5 5v14l8-7z M13 5v14l8-7z",
        "backward": "M19 5v14l-8-7z M11 5v14l-8-7z",
        "shuffle": "M3 7h4l10 10h4 M3 17h4l3-3 M14 10l3-3h4 M18 4l3 3-3 3 M18 14l3 3-3 3",
        "repeat": "M4 11V9a3 3 0 0 1 3-3h12 M16 3l3 3-3 3 M20 13v2a3 3 0 0 1-3 3H5 M8 21l-3-3 3-3",
        "speaker": "M4 9h4l5-4v14l-5-4H4z M16.5 9a4 4 0 0 1 0 6 M19 6.5a7.5 7.5 0 0 1 0 11",
        "music.note": "M9 18V5l11-2v13 M9 18a3 3 0 1 1-3-3 3 3 0 0 1 3 3z M20 16a3 3 0 1 1-3-3 3 3 0 0 1 3 3z",
        "note.text": "M6 3h9l4 4v14H6z M9 11h7 M9 15h7 M9 7h3",
        "folder": "M3 6h6l2 2h10v11H3z",
        "safari": "M12 3a9 9 0 1 0 .01 0 M15.5 8.5l-2 5-5 2 2-5z",
        "terminal": "M3 5h18v14H3z M7 10l3 2-3 2 M12 15h5",
        "slider.horizontal.3": "M4 6h10 M18 6h2 M4 12h4 M12 12h8 M4 18h12 M20 18h0 M16 4v4 M10 10v4 M18 16v4",
        "app": "M5 5h14v14H5z",
        "desktopcomputer": "M3 4h18v12H3z M9 20h6 M12 16v4",
        "gauge": "M4 17a8 8 0 1 1 16 0 M12 17l4-6",
        "plus": "M12 5v14 M5 12h14",
        "minus": "M5 12h14",
        "reset": "M4 12a8 8 0 1 0 3-6.2 M4 4v5h5",
        "square.and.pencil": "M4 20h16 M14 4l4 4-9 9H5v-4z",
        "link": "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1 M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
        "sun": "M12 8a4 4 0 1 0 .01 0 M12 2v2 M12 20v2 M2 12h2 M20 12h2 M5 5l1.4 1.4 M17.6 17.6L19 19 M5 19l1.4-1.4 M17.6 6.4L19 5",
        "moon": "M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z",
        "bolt": "M13 2L4 14h7l-1 8 9-12h-7z",
        "wifi.slash": "M2 8.5a15 15 0 0 1 20 0 M5.5 12a10 10 0 0 1 13 0 M9 15.5a5 5 0 0 1 6 0 M12 19h.01 M3 3l18 18"
    };

    function icon(name) {
        var svg = document.createElementNS(SVG, "svg");
        svg.setAttribute("viewBox", "0 0 24 24");
        svg.setAttribute("fill", "none");
        svg.setAttribute("stroke", "currentColor");
        svg.setAttribute("stroke-width", "1.8");
        svg.setAttribute("stroke-linecap", "round");
        svg.setAttribute("stroke-linejoin", "round");
        svg.setAttribute("aria-hidden", "true");
        var path = document.createElementNS(SVG, "path");
        path.setAttribute("d", ICONS[name] || ICONS.app);
        svg.appendChild(path);
        if (name === "play" || name === "pause" || name === "forward" || name === "backward") {
            svg.setAttribute("fill", "currentColor");
            svg.setAttribute("stroke-width", "0");
        }
        return svg;
    }

    function hasIcon(name) {
        return Object.prototype.hasOwnProperty.call(ICONS, name);
    }

    // Fills every element that has data-icon with its icon.
    function icons(root) {
        (root || document).querySelectorAll("[data-icon]").forEach(function (element) {
            if (!element.querySelector("svg")) {
                element.insertBefore(icon(element.getAttribute("data-icon")), element.firstChild);
            }
        });
    }

    // Shows another icon in an element filled by icons(); a no-op when the
    // icon shown is already that one.
    function setIcon(element, name) {
        var shown = element.getAttribute("data-icon-shown") || element.getAttribute("data-icon");
        var old = element.querySelector("svg");
        if (shown === name && old) {
            return;
        }
        element.setAttribute("data-icon-shown", name);
        if (old) {
            element.replaceChild(icon(name), old);
        } else {
            element.insertBefore(icon(name), element.firstChild);
        }
    }

    // Messages -----------------------------------------------------------------

    var toastTimer = 0;
    function toast(message) {
        var element = document.querySelector(".toast");
        if (!element) {
            element = h("div", { class: "toast", role: "status" });
            document.body.appendChild(element);
        }
        text(element, message, "");
        flag(element, "show", true);
        window.clearTimeout(toastTimer);
        toastTimer = window.setTimeout(function () { element.classList.remove("show"); }, 4000);
    }

    // Runs a command for a button: busy while it runs, the host's message shown
    // when it fails. A second tap while busy does nothing.
    function run(button, method, args) {
        if (button && button.getAttribute("aria-busy") === "true") {
            return Promise.resolve(false);
        }
        if (button) {
            button.setAttribute("aria-busy", "true");
        }
        return window.Vorn.command(method, args).then(function () {
            return true;
        }, function (error) {
            toast(error && error.message ? error.message : "The command failed");
            return false;
        }).then(function (ok) {
            if (button) {
                button.removeAttribute("aria-busy");
            }
            return ok;
        });
    }

    // Marks an element as a touch control and calls fn on a tap or click.
    function tap(element, fn) {
        element.setAttribute("data-vorn-control", "");
        element.addEventListener("click", function (event) {
            if (element.disabled) {
                return;
            }
            fn(event);
        });
        return element;
    }

    function show(element, visible) {
        if (element.hidden === visible) {
            element.hidden = !visible;
        }
    }

    // A move shorter than this many device pixels is not seen as motion, but
    // animating it repaints the page on every frame of its transition.
    var VISIBLE_STEP = 1;

    // Sets a style that moves something on screen by about `pixels` CSS
    // pixels (a bar's end, a dial's arc): a move a person can see keeps the
    // element's transition, a smaller one is set at once.
    function move(element, name, value, pixels) {
        if (element.style[name] === value) {
            return;
        }
        var seen = Math.abs(pixels) * (window.devicePixelRatio || 1) >= VISIBLE_STEP;
        style(element, "transition", seen ? "" : "none");
        element.style[name] = value;
    }

    // A bar's filled part: fraction of its parent's width, 0 when missing.
    function setWidth(element, fraction) {
        var f = num(fraction);
        var percent = f === null ? 0 : Number((Math.max(0, Math.min(1, f)) * 100).toFixed(2));
        var before = parseFloat(element.style.width) || 0;
        // The page writes "12.5%" back for "12.50%": compared as numbers.
        if (element.style.width !== "" && percent === before) {
            return;
        }
        var track = element.parentElement ? element.parentElement.clientWidth : 0;
        move(element, "width", percent + "%", (percent - before) / 100 * track);
    }

    // Layout check --------------------------------------------------------------

    // The smallest text a widget shows, in CSS pixels: below it a label is
    // no longer readable on the display at arm's length.
    var TEXT_FLOOR = 11;

    function shown(element) {
        if (!element.getClientRects().length) {
            return false;
        }
        for (var e = element; e && e.nodeType === 1; e = e.parentElement) {
            var cs = window.getComputedStyle(e);
            if (cs.visibility === "hidden" || cs.opacity === "0") {
                return false;
            }
        }
        return true;
    }

    function ownText(element) {
        for (var n = element.firstChild; n; n = n.nextSibling) {
            if (n.nodeType === 3 && n.nodeValue.trim()) {
                return true;
            }
        }
        return false;
    }

    function clips(cs) {
        return cs.overflowX !== "visible" || cs.overflowY !== "visible";
    }

    // Draws a box of its own (a card, a row, a button, a bar) or clips.
    function isBox(cs) {
        var background = cs.backgroundColor;
        return (background !== "transparent" && !/rgba\(.*,\s*0\)$/.test(background))
            || parseFloat(cs.borderTopWidth) > 0 || clips(cs);
    }

    // Text cut short on purpose: a name that ends in an ellipsis. A figure
    // never is.
    function shortened(element, cs) {
        return !element.classList.contains("num") && !element.closest(".num")
            && (cs.textOverflow === "ellipsis" || cs.webkitLineClamp !== "none" && cs.webkitLineClamp !== "");
    }

    // Where the text's letters are: each line's box less the font's spare
    // room above capitals and below the baseline, which tight line heights
    // let overlap the next line without the letters touching.
    function textRect(element, fontSize) {
        var range = document.createRange();
        range.selectNodeContents(element);
        var trim = 0.15 * fontSize;
        var rect = null;
        Array.prototype.forEach.call(range.getClientRects(), function (line) {
            if (line.width <= 0 || line.height <= 0) {
                return;
            }
            var top = line.top + Math.min(trim, line.height / 2), bottom = line.bottom - Math.min(trim, line.height / 2);
            rect = rect ? { left: Math.min(rect.left, line.left), right: Math.max(rect.right, line.right),
                            top: Math.min(rect.top, top), bottom: Math.max(rect.bottom, bottom) }
                        : { left: line.left, right: line.right, top: top, bottom: bottom };
        });
        return rect || range.getBoundingClientRect();
    }

    function describe(element) {
        var name = element.id ? "#" + element.id
            : element.tagName.toLowerCase() + (typeof element.className === "string" && element.className
                ? "." + element.className.trim().split(/\s+/).join(".") : "");
        var words = (element.textContent || "").trim().replace(/\s+/g, " ");
        return name + (words ? " \"" + (words.length > 40 ? words.slice(0, 40) + "…" : words) + "\"" : "");
    }

    function beyond(inner, outer, vertical) {
        return inner.left < outer.left - 1 || inner.right > outer.right + 1
            || (vertical && (inner.top < outer.top - 1 || inner.bottom > outer.bottom + 1));
    }

    function meet(a, b) {
        return Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1
            && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
    }

    // For tests and widget authors: what is not shown whole. Every text and
    // figure must fit its box, lie inside each card around it and inside the
    // page, stay at or above the text floor; text must run into no other text
    // nor across a figure's edge, and cards not into each other. Rows of a list that scrolls may lie below
    // its fold. With a selector, only those elements' text is checked.
    // Returns one line per fault: the element, its text and why.
    function overflowing(selector) {
        var found = [];
        var page = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
        var texts = [], cards = [], figures = [];
        var all = selector ? document.querySelectorAll(selector) : document.body.querySelectorAll("*");
        all.forEach(function (element) {
            if (element.closest("svg") && element.tagName.toLowerCase() !== "svg" || !shown(element)) {
                return;
            }
            var cs = window.getComputedStyle(element);
            var text = selector ? !!element.textContent.trim() : ownText(element);
            var figure = /^(svg|img|canvas)$/i.test(element.tagName);
            var card = !selector && isBox(cs);
            if (!text && !figure && !card) {
                return;
            }
            var box = element.getBoundingClientRect();
            var rect = box;
            var why = null;
            if (text) {
                var inked = textRect(element, parseFloat(cs.fontSize));
                if (parseFloat(cs.fontSize) < TEXT_FLOOR - 0.01) {
                    why = "text of " + parseFloat(cs.fontSize).toFixed(1) + " px, below the floor of " + TEXT_FLOOR + " px";
                } else if (clips(cs) && !shortened(element, cs)
                           && (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1
                               || beyond(inked, box, true))) {
                    why = "text cut by its own box";
                } else if (!clips(cs)) {
                    rect = inked;
                }
                if (!why && element.classList.contains("num") && element.clientWidth > 0
                    && element.scrollWidth > element.clientWidth + 1) {
                    why = "text wider than its box";
                }
            }
            var vertical = true;
            for (var p = element.parentElement; !why && p && p !== document.documentElement; p = p.parentElement) {
                var ps = window.getComputedStyle(p);
                if (p !== document.body && !isBox(ps)) {
                    continue;
                }
                // Below a list's fold is reachable by scrolling.
                if (ps.overflowY === "auto" || ps.overflowY === "scroll") {
                    vertical = false;
                    // What lies past the fold is seen only when scrolled to.
                    var fold = p.getBoundingClientRect();
                    rect = { left: rect.left, right: rect.right,
                             top: Math.max(rect.top, fold.top), bottom: Math.min(rect.bottom, fold.bottom) };
                }
                var outer = p === document.body ? page : p.getBoundingClientRect();
                if (clips(ps) && p !== document.body && !meet(rect, outer)) {
                    return;   // a whole line left out of a list that drops what does not fit
                }
                if (beyond(rect, outer, vertical)) {
                    why = p === document.body ? "outside the card"
                        : (clips(ps) ? "cut by " : "outside ") + describe(p).replace(/ ".*$/, "");
                }
            }
            if (why) {
                found.push(describe(element) + ": " + why);
                return;
            }
            if (rect.bottom - rect.top <= 1) {
                return;   // scrolled out of sight
            }
            var entry = { element: element, rect: rect };
            if (text) {
                texts.push(entry);
            }
            if (figure) {
                figures.push(entry);
            }
            if (card && vertical && (cs.position === "static" || cs.position === "relative")) {
                cards.push(entry);
            }
        });
        // A label wholly on a figure (a dial's reading) is drawn there on
        // purpose; one across its edge is not.
        function collide(list, others, what, labels) {
            for (var i = 0; i < others.length; i++) {
                for (var j = list === others ? i + 1 : 0; j < list.length; j++) {
                    var a = others[i], b = list[j];
                    if (a.element.contains(b.element) || b.element.contains(a.element) || !meet(a.rect, b.rect)
                        || (labels && !beyond(b.rect, a.rect, true))) {
                        continue;
                    }
                    found.push(describe(b.element) + ": runs into " + what + " " + describe(a.element));
                }
            }
        }
        collide(texts, texts, "the text");
        collide(texts, figures, "the figure", true);
        collide(cards, cards, "the box");
        return found;
    }

    window.VornUI = Object.freeze({
        DASH: DASH,
        num: num, obj: obj, list: list, str: str,
        h: h, text: text, show: show, setWidth: setWidth, move: move,
        flag: flag, attr: attr, prop: prop, style: style, children: children,
        percent: percent, bytes: bytes, bytesParts: bytesParts, rate: rate, rateParts: rateParts,
        duration: duration, formatDate: formatDate, formatDateParts: formatDateParts,
        sparkline: sparkline, chart: chart, RATE_SCALE: RATE_SCALE, PERCENT_SCALE: PERCENT_SCALE,
        icon: icon, hasIcon: hasIcon, icons: icons, setIcon: setIcon,
        TEXT_FLOOR: TEXT_FLOOR, overflowing: overflowing,
        toast: toast, run: run, tap: tap
    });
})();
