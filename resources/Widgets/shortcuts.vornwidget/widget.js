(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };

    function appIcon(symbol, name) {
        var box = ui.h("span", { class: "app-icon" });
        if (ui.hasIcon(symbol)) {
            box.appendChild(ui.icon(symbol));
        } else {
            box.appendChild(ui.h("span", { class: "letter", text: (name || "?").charAt(0).toUpperCase() }));
        }
        return box;
    }

    function renderLauncher(launcher) {
        var button = $("launcher");
        var name = launcher ? ui.str(launcher.name) : null;
        button.disabled = !launcher;
        ui.text($("launcher-name"), name, launcher ? "Choose an app" : "Launcher is not available");
        ui.text($("launcher-hint"), launcher ? "Tap to open" : "Waiting for settings…");
        var key = launcher ? (launcher.symbol + "|" + name) : "";
        var holder = $("launcher-icon");
        if (holder.getAttribute("data-key") !== key) {
            holder.setAttribute("data-key", key);
            holder.replaceChildren(launcher ? appIcon(launcher.symbol, name).firstChild : ui.icon("app"));
        }
    }

    function renderGrid(shortcuts) {
        var grid = $("grid");
        var items = ui.list(shortcuts).filter(function (s) { return ui.obj(s) && ui.str(s.id); });
        var key = shortcuts ? JSON.stringify(items) : "unavailable";
        if (grid.getAttribute("data-key") === key) {
            return;
        }
        grid.setAttribute("data-key", key);
        if (!items.length) {
            grid.replaceChildren(ui.h("div", { class: "note", text: shortcuts ? "No apps in the launcher list" : "Apps are not available" }));
            return;
        }
        grid.replaceChildren.apply(grid, items.map(function (s) {
            var name = ui.str(s.name) || "App";
            var tile = ui.h("button", { class: "tile", type: "button", "aria-label": "Open " + name },
                appIcon(s.symbol, name), ui.h("span", { class: "name", text: name }));
            ui.tap(tile, function () { ui.run(tile, "shortcuts.launch", { id: s.id }); });
            return tile;
        }));
    }

    function render(state) {
        renderLauncher(ui.obj(state.launcher));
        renderGrid(Array.isArray(state.shortcuts) ? state.shortcuts : null);
    }

    ui.tap($("launcher"), function () { ui.run($("launcher"), "launcher.launch"); });
    Vorn.subscribe(render);
})();
