(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    function render(state) {
        var metrics = ui.obj(state.metrics);
        var load = metrics ? ui.num(metrics.gpu) : null;
        var name = metrics ? ui.str(metrics.gpuName) : null;
        var history = metrics ? ui.list(metrics.gpuHistory).map(ui.num).filter(function (v) { return v !== null; }) : [];
        ui.text($("load"), ui.percent(load));
        ui.flag($("hero"), "is-empty", load === null);
        // Without load figures the tile shows one calm line instead of
        // dashes and an empty chart.
        var missing = !!metrics && load === null && !history.length;
        ui.show($("hero"), !missing);
        ui.show($("chart"), !missing);
        ui.show($("stats"), !missing);
        ui.show($("missing"), missing);
        ui.text($("missing-detail"), missing && !name ? "No graphics statistics on this computer" : null, "");
        ui.text($("model"), !metrics ? "Waiting for the first reading…" : name, missing ? "" : undefined);
        ui.show($("model"), !missing || !!name);
        ui.chart($("chart"), [{ values: history }], 100, "Collecting history…", ui.PERCENT_SCALE);
        var peak = history.length ? Math.max.apply(null, history) : null;
        var average = history.length ? history.reduce(function (a, b) { return a + b; }, 0) / history.length : null;
        ui.text($("peak"), peak === null ? null : ui.percent(peak) + "%");
        ui.text($("average"), average === null ? null : ui.percent(average) + "%");
    }

    Vorn.subscribe(render);
})();
