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
        $("hero").classList.toggle("is-empty", load === null);
        var caption = name;
        if (!metrics) {
            caption = "Waiting for the first reading…";
        } else if (load === null) {
            caption = name ? name + " · load not reported" : "No graphics statistics on this computer";
        }
        ui.text($("model"), caption);
        ui.chart($("chart"), [{ values: history }], 100,
            metrics && load === null && !history.length ? "No load history" : "Collecting history…");
        var peak = history.length ? Math.max.apply(null, history) : null;
        var average = history.length ? history.reduce(function (a, b) { return a + b; }, 0) / history.length : null;
        ui.text($("peak"), peak === null ? null : ui.percent(peak) + "%");
        ui.text($("average"), average === null ? null : ui.percent(average) + "%");
    }

    Vorn.subscribe(render);
})();
