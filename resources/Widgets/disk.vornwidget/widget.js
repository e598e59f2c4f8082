(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    // The busiest device, so the chart shows the disk that is working.
    function busiest(disks) {
        var best = null, bestRate = -1;
        disks.forEach(function (d) {
            if (!ui.obj(d)) {
                return;
            }
            var rate = (ui.num(d.read) || 0) + (ui.num(d.write) || 0);
            if (rate > bestRate) {
                best = d;
                bestRate = rate;
            }
        });
        return best;
    }

    function render(state) {
        var m = ui.obj(state.metrics);
        var total = m ? ui.num(m.diskTotal) : null;
        var free = m ? ui.num(m.diskFree) : null;
        var parts = ui.bytesParts(free, true);
        ui.text($("free"), parts ? parts[0] : null);
        ui.text($("unit"), parts ? parts[1] + " free" : null, "");
        ui.flag($("hero"), "is-empty", !parts);
        ui.text($("volume"), m ? ui.str(m.diskName) : null, "");
        var usedShare = total && free !== null ? (total - free) / total : null;
        var caption = !m ? "Waiting for the first reading…"
            : (usedShare === null ? "Startup volume size is not available" : "of " + ui.bytes(total, true) + " · " + ui.percent(usedShare * 100) + "% used");
        ui.text($("caption"), caption);
        ui.setWidth($("fill"), usedShare);
        ui.flag($("bar"), "is-empty", usedShare === null);

        var activity = ui.obj(state.activity);
        var disk = activity ? busiest(ui.list(activity.disks)) : null;
        ui.text($("read"), disk ? ui.rate(disk.read) : null);
        ui.text($("write"), disk ? ui.rate(disk.write) : null);
        ui.chart($("chart"), [{ values: disk ? disk.readHistory : [] }, { values: disk ? disk.writeHistory : [], alt: true }], null,
            activity ? (disk ? "Measuring throughput…" : "No disk statistics available") : "Throughput is not available", ui.RATE_SCALE);

        var others = m ? ui.list(m.disks).filter(function (d) { return ui.obj(d) && d.startup !== true; }).slice(0, 2) : [];
        var rows = others.map(function (d) {
            var dt = ui.num(d.total), df = ui.num(d.free);
            return ui.h("li", null,
                ui.h("span", { class: "ellipsis", text: ui.str(d.name) || "Volume" }),
                ui.h("span", { class: "num strong", text: dt && df !== null ? ui.bytes(df, true) + " free" : "Size unknown" }));
        });
        ui.children($("volumes"), rows.map(function (r) { return r.textContent; }).join("\n"), function () { return rows; });
    }

    Vorn.subscribe(render);
})();
