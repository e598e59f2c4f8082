(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    function render(state) {
        var metrics = ui.obj(state.metrics);
        var load = metrics ? ui.num(metrics.cpu) : null;
        ui.text($("load"), ui.percent(load));
        ui.flag($("hero"), "is-empty", load === null);
        var cores = metrics ? ui.num(metrics.cores) : null;
        ui.text($("cores"), cores === null ? null : cores + (cores === 1 ? " core" : " cores"), "");
        var history = metrics ? ui.list(metrics.cpuHistory) : [];
        ui.text($("caption"), !metrics ? "Waiting for the first reading…" : (load === null ? "Measuring processor load…" : "Load over the last 90 seconds"));
        ui.chart($("chart"), [{ values: history }], 100, null, ui.PERCENT_SCALE);
        renderProcesses(ui.obj(state.activity));
    }

    function renderProcesses(activity) {
        var listElement = $("processes");
        var rows = [];
        var processes = activity ? ui.list(activity.processes) : [];
        processes.slice(0, 4).forEach(function (p) {
            var cpu = ui.num(p && p.cpu);
            var name = ui.str(p && p.name) || "Unknown process";
            rows.push(ui.h("li", null,
                ui.h("span", { class: "ellipsis", text: name }),
                ui.h("span", { class: "num strong", text: cpu === null ? ui.DASH : cpu.toFixed(1) + "%" })));
        });
        if (!rows.length) {
            var message = !activity ? "Process list is not available"
                : (ui.str(activity.processError) || "Reading the process list…");
            rows.push(ui.h("li", { class: "note", text: message }));
        }
        ui.children(listElement, rows.map(function (r) { return r.textContent; }).join("\n"), function () { return rows; });
    }

    Vorn.subscribe(render);
})();
