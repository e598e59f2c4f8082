(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    function render(state) {
        var m = ui.obj(state.metrics) || {};
        var used = ui.num(m.memoryUsed);
        var total = ui.num(m.memoryTotal);
        var parts = ui.bytesParts(used);
        ui.text($("used"), parts ? parts[0] : null);
        ui.text($("unit"), parts ? parts[1] : null, "");
        ui.flag($("hero"), "is-empty", !parts);
        var share = used !== null && total ? used / total : null;
        ui.text($("total"), total ? "of " + ui.bytes(total) : (state.metrics ? null : "Waiting for the first reading…"));
        ui.text($("share"), share === null ? null : ui.percent(share * 100) + "% used", "");
        ui.setWidth($("fill"), share);
        ui.flag($("bar"), "is-empty", share === null);
        ui.chart($("chart"), [{ values: ui.list(m.memoryHistory) }], total, null,
            total ? { format: function (top) { return ui.bytes(top); } } : null);
        ui.text($("active"), ui.bytes(m.memoryActive));
        ui.text($("wired"), ui.bytes(m.memoryWired));
        ui.text($("compressed"), ui.bytes(m.memoryCompressed));
        ui.text($("swap"), ui.bytes(m.swapUsed));
    }

    Vorn.subscribe(render);
})();
