// A minimal widget: shows the machine's name and CPU load, and counts taps
// in the widget's own storage so the count survives a restart.
(function () {
    "use strict";

    var greeting = document.getElementById("greeting");
    var cpu = document.getElementById("cpu");
    var button = document.getElementById("count");

    function taps(state) {
        var stored = state && state.storage ? Number(state.storage.taps) : 0;
        return isFinite(stored) ? stored : 0;
    }

    Vorn.subscribe(function (state) {
        var metrics = state.metrics || {};
        greeting.textContent = "Hello, " + (metrics.name || "computer");
        cpu.textContent = typeof metrics.cpu === "number" ? Math.round(metrics.cpu) + " % CPU" : "—";
        button.textContent = "Tapped " + taps(state) + " times";
    });

    button.addEventListener("click", function () {
        var next = taps(Vorn.state) + 1;
        Vorn.command("storage.set", { key: "taps", value: String(next) }).catch(function (error) {
            greeting.textContent = error.message;
        });
    });
}());
