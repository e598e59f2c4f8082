(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };

    // The application's own icon when the state carries one as an image,
    // else its symbol, else its initial ("app" stands for no symbol).
    function appIcon(symbol, name, image) {
        var box = ui.h("span", { class: "app-icon" });
        if (typeof image === "string" && image.indexOf("data:image/") === 0) {
            box.classList.add("image");
            box.appendChild(ui.h("img", { src: image, alt: "" }));
        } else if (symbol !== "app" && ui.hasIcon(symbol)) {
            box.appendChild(ui.icon(symbol));
        } else {
            box.appendChild(ui.h("span", { class: "letter", text: (name || "?").charAt(0).toUpperCase() }));
        }
        return box;
    }

    function renderLauncher(launcher) {
        var button = $("launcher");
        var name = launcher ? ui.str(launcher.name) : null;
        ui.prop(button, "disabled", !launcher);
        ui.text($("launcher-name"), name, launcher ? "Choose an app" : "Launcher is not available");
        // A subtitle only where it says something: the app's kind when the
        // state names it, otherwise nothing.
        var hint = launcher ? ui.str(launcher.genericName) : "Waiting for settings…";
        ui.text($("launcher-hint"), hint, "");
        ui.show($("launcher-hint"), !!hint);
        var image = launcher ? ui.str(launcher.icon) : null;
        var key = launcher ? (launcher.symbol + "|" + name + "|" + (image || "")) : "";
        $("launcher-icon").classList.toggle("image", !!image);
        ui.children($("launcher-icon"), key, function () { return launcher ? appIcon(launcher.symbol, name, image).firstChild : ui.icon("app"); });
    }

    function renderGrid(shortcuts) {
        var items = ui.list(shortcuts).filter(function (s) { return ui.obj(s) && ui.str(s.id); });
        ui.children($("grid"), shortcuts ? JSON.stringify(items) : "unavailable", function () {
            return items.length ? items.map(tile)
                : ui.h("div", { class: "note", text: shortcuts ? "No apps in the launcher list" : "Apps are not available" });
        });
    }

    function tile(s) {
        var name = ui.str(s.name) || "App";
        var button = ui.h("button", { class: "tile", type: "button", "aria-label": "Open " + name },
            appIcon(s.symbol, name), ui.h("span", { class: "name", text: name }));
        ui.tap(button, function () { ui.run(button, "shortcuts.launch", { id: s.id }); });
        return button;
    }

    function render(state) {
        renderLauncher(ui.obj(state.launcher));
        renderGrid(Array.isArray(state.shortcuts) ? state.shortcuts : null);
    }

    ui.tap($("launcher"), function () { ui.run($("launcher"), "launcher.launch"); });
    Vorn.subscribe(render);
})();
