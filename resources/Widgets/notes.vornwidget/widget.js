(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    var LIMIT = 100000;
    var SAVE_DELAY = 700;
    var area = $("note");
    var saveTimer = 0;
    var saving = false;
    var dirty = false;        // local text not yet accepted by the host
    ui.icons();

    function size(text) {
        return new TextEncoder().encode(text).length;
    }

    function status(text, error) {
        ui.text($("status"), text, "");
        ui.flag($("status"), "error", !!error);
    }

    function updateCount() {
        var bytes = size(area.value);
        var words = area.value.trim() ? area.value.trim().split(/\s+/).length : 0;
        ui.text($("count"), bytes > LIMIT * 0.9 ? bytes + " of " + LIMIT + " bytes" : words + (words === 1 ? " word" : " words"));
    }

    function save() {
        window.clearTimeout(saveTimer);
        saveTimer = 0;
        if (!dirty || saving) {
            return;
        }
        var text = area.value;
        if (size(text) > LIMIT) {
            status("Note is too large", true);
            return;
        }
        saving = true;
        status("Saving…");
        Vorn.command("notes.set", { text: text }).then(function () {
            dirty = area.value !== text;
            status(dirty ? "Editing…" : "Saved");
        }, function (error) {
            // Kept as typed; the next edit or "Done" tries again.
            status(error.message || "Not saved", true);
            return false;
        }).then(function (ok) {
            saving = false;
            if (ok !== false && dirty) {
                scheduleSave();
            }
        });
    }

    function scheduleSave() {
        window.clearTimeout(saveTimer);
        saveTimer = window.setTimeout(save, SAVE_DELAY);
    }

    area.addEventListener("input", function () {
        dirty = true;
        status("Editing…");
        updateCount();
        scheduleSave();
    });
    area.addEventListener("blur", save);

    ui.tap($("done"), function () {
        area.blur();
        save();
    });
    ui.tap($("stamp"), function () {
        var stamp = ui.formatDate(new Date(ui.num(Vorn.state && Vorn.state.now) || Date.now()),
            { weekday: "short", hour: "2-digit", minute: "2-digit" });
        var prefix = area.value && !/\n$/.test(area.value) ? "\n" : "";
        area.value += prefix + stamp + " — ";
        area.focus();
        area.setSelectionRange(area.value.length, area.value.length);
        area.dispatchEvent(new Event("input"));
    });

    function render(state) {
        var available = typeof state.note === "string";
        ui.prop(area, "disabled", !available);
        ui.prop($("stamp"), "disabled", !available);
        ui.prop($("done"), "disabled", !available);
        if (!available) {
            ui.prop(area, "value", "");
            ui.attr(area, "placeholder", "Notes are not available");
            status(null);
            updateCount();
            return;
        }
        ui.attr(area, "placeholder", "Tap to write a note…");
        // Text from the host replaces the page's only while nobody is typing,
        // so an edit is never lost to a push that crossed it.
        if (!dirty && !saving && document.activeElement !== area && area.value !== state.note) {
            area.value = state.note;
            updateCount();
        }
        if (!dirty && !saving && !$("status").classList.contains("error")) {
            status(state.note ? "Saved" : "Empty");
        }
        updateCount();
    }

    Vorn.subscribe(render);
})();
