(function () {
    "use strict";
    var ui = window.VornUI;
    ui.icons();

    function row(id, value, series, max, emptyText, scale) {
        var section = document.getElementById(id);
        ui.text(section.querySelector(".v"), value);
        ui.chart(section.querySelector(".chart"), series, max, emptyText, scale);
    }

    function render(state) {
        var m = ui.obj(state.metrics);
        var waiting = "Waiting…";
        if (!m) {
            ["cpu", "memory", "gpu", "network"].forEach(function (id) { row(id, null, [], null, waiting); });
            ui.text(document.getElementById("uptime"), null, "");
            return;
        }
        var cpu = ui.percent(m.cpu);
        row("cpu", cpu === null ? null : cpu + "%", [{ values: m.cpuHistory }], 100);
        var total = ui.num(m.memoryTotal);
        var used = ui.num(m.memoryUsed);
        row("memory", used !== null && total ? ui.percent(used / total * 100) + "%" : null, [{ values: m.memoryHistory }], total);
        var gpu = ui.percent(m.gpu);
        var gpuHistory = ui.list(m.gpuHistory);
        row("gpu", gpu === null ? null : gpu + "%", [{ values: gpuHistory }], 100,
            gpu === null && !gpuHistory.length ? "Not reported" : "Collecting…");
        row("network", ui.rate(m.download), [{ values: m.downloadHistory }, { values: m.uploadHistory, alt: true }], null, null,
            { floor: ui.RATE_SCALE.floor });
        var uptime = ui.duration(m.uptime);
        ui.text(document.getElementById("uptime"), uptime ? "up " + uptime : null, "");
    }

    Vorn.subscribe(render);
})();
