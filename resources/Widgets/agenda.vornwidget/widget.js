(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    var DAY = 86400000;
    ui.icons();

    function startOfDay(ms) {
        var d = new Date(ms);
        return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    }

    function dayLabel(ms, now) {
        var diff = Math.round((startOfDay(ms) - startOfDay(now)) / DAY);
        if (diff <= 0) { return "Today"; }
        if (diff === 1) { return "Tomorrow"; }
        return ui.formatDate(new Date(ms), { weekday: "long", day: "numeric", month: "short" });
    }

    function time(ms) {
        return ui.formatDate(new Date(ms), { hour: "numeric", minute: "2-digit" });
    }

    function connectMessage(text, label, method) {
        var button = ui.h("button", { class: "btn primary", type: "button" }, ui.icon("link"), label);
        ui.tap(button, function () { ui.run(button, method); });
        return ui.h("div", { class: "message" }, ui.h("span", { text: text }), button);
    }

    function known(source) {
        return source !== null && typeof source.authorized === "boolean";
    }

    function note(text) {
        return ui.h("div", { class: "message", text: text });
    }

    function eventRow(event, now) {
        var start = ui.num(event.start), end = ui.num(event.end);
        var running = start !== null && start <= now && (end === null || end > now);
        var when = event.allDay === true ? ui.h("div", { class: "when", text: "All day" })
            : ui.h("div", { class: "when num", text: start === null ? ui.DASH : time(start) },
                end !== null ? ui.h("small", { text: "to " + time(end) }) : null);
        var meta = [ui.str(event.calendar), running ? "Now" : null].filter(Boolean).join(" · ");
        var row = ui.h("div", { class: "event" + (running ? " now" : "") }, when,
            ui.h("div", { class: "what" },
                ui.h("span", { class: "title", text: ui.str(event.title) || "Untitled event" }),
                meta ? ui.h("span", { class: "meta", text: meta }) : null));
        if (event.joinable === true && ui.str(event.id)) {
            var join = ui.h("button", { class: "btn primary", type: "button", "aria-label": "Join" },
                ui.icon("video"), ui.h("span", { class: "join-label", text: "Join" }));
            ui.tap(join, function () { ui.run(join, "calendar.join", { id: event.id }); });
            row.appendChild(join);
            row.classList.add("joinable");
        }
        return row;
    }

    function renderCalendar(calendar, now) {
        // Before the first read the state says nothing yet, not "not connected".
        if (!known(calendar)) {
            return [ui.h("h2", { text: "Calendar" }), note("Waiting for the calendar…")];
        }
        if (calendar.authorized !== true) {
            return [ui.h("h2", { text: "Calendar" }),
                connectMessage("Show your upcoming events here.", "Connect calendar", "calendar.connect")];
        }
        var events = ui.list(calendar.events).filter(ui.obj);
        if (!events.length) {
            return [ui.h("h2", { text: "Calendar" }), note("Nothing scheduled for the next 7 days")];
        }
        var out = [];
        var lastLabel = null;
        events.forEach(function (event) {
            var start = ui.num(event.start);
            var label = start === null ? "Upcoming" : dayLabel(start, now);
            if (label !== lastLabel) {
                out.push(ui.h("h2", { text: label }));
                lastLabel = label;
            }
            out.push(eventRow(event, now));
        });
        return out;
    }

    function todoRow(item, now) {
        var due = ui.num(item.due);
        var overdue = due !== null && due < now;
        var dueText = due === null ? null : dayLabel(due, now) + " " + time(due);
        var meta = [ui.str(item.list), dueText].filter(Boolean).join(" · ");
        var check = ui.h("button", { class: "check", type: "button", "aria-label": "Mark as completed" }, ui.icon("check"));
        ui.tap(check, function () { ui.run(check, "reminders.complete", { id: item.id }); });
        return ui.h("div", { class: "todo" }, check,
            ui.h("div", { class: "what" },
                ui.h("span", { class: "title", text: ui.str(item.title) || "Untitled reminder" }),
                meta ? ui.h("span", { class: "meta" + (overdue ? " overdue" : ""), text: meta }) : null));
    }

    function renderReminders(reminders, now) {
        var head = ui.h("h2", { text: "Reminders" });
        if (!known(reminders)) {
            return [head, note("Waiting for reminders…")];
        }
        if (reminders.authorized !== true) {
            return [head, connectMessage("Keep open reminders in view.", "Connect reminders", "reminders.connect")];
        }
        var items = ui.list(reminders.items).filter(function (r) { return ui.obj(r) && ui.str(r.id); });
        if (!items.length) {
            return [head, note("All done. No open reminders")];
        }
        return [head].concat(items.map(function (item) { return todoRow(item, now); }));
    }

    // Rebuilds a pane only when what it shows has changed, so the list does
    // not jump while a finger scrolls it.
    var fill = ui.children;

    function render(state) {
        var now = ui.num(state.now) || Date.now();
        var calendar = ui.obj(state.calendar);
        var reminders = ui.obj(state.reminders);
        var minute = Math.floor(now / 60000);
        fill($("calendar"), minute + JSON.stringify(calendar), function () { return renderCalendar(calendar, now); });
        fill($("reminders"), minute + JSON.stringify(reminders), function () { return renderReminders(reminders, now); });
        var count = calendar && calendar.authorized === true ? ui.list(calendar.events).length : null;
        var todos = reminders && reminders.authorized === true ? ui.list(reminders.items).length : null;
        var parts = [];
        if (count !== null) { parts.push(count + (count === 1 ? " event" : " events")); }
        if (todos !== null) { parts.push(todos + " open"); }
        ui.text($("summary"), parts.join(" · "), "");
    }

    Vorn.subscribe(render);
})();
