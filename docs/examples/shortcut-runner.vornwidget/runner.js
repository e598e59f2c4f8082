// Lists your shortcuts (the programs in ~/.local/share/Vorn/Shortcuts) and
// runs the one you tap. The list is read when the widget opens and on Refresh.
(function () {
    "use strict";
    var ui = window.VornUI;
    var names = document.getElementById("names");
    var status = document.getElementById("status");
    var refresh = document.getElementById("refresh");

    function button(name) {
        var run = ui.h("button", { class: "btn", type: "button", text: name });
        return ui.tap(run, function () { ui.run(run, "automations.run", { name: name }); });
    }

    Vorn.subscribe(function (state) {
        var automations = ui.obj(state.automations) || {};
        var shortcuts = ui.list(automations.shortcuts);
        ui.children(names, JSON.stringify(shortcuts), function () { return shortcuts.map(button); });
        ui.text(status, automations.status, "");
    });

    refresh.addEventListener("click", function () {
        ui.run(refresh, "automations.refresh");
    });
    ui.run(refresh, "automations.refresh");
}());
