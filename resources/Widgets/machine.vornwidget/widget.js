(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    function volumeRow(disk) {
        var total = ui.num(disk.total), free = ui.num(disk.free);
        var known = total !== null && total > 0 && free !== null;
        var bar = ui.h("div", { class: "bar" + (known ? "" : " is-empty") }, ui.h("i"));
        ui.setWidth(bar.firstChild, known ? (total - free) / total : null);
        return ui.h("li", null,
            ui.h("div", { class: "top" },
                ui.h("span", { class: "ellipsis strong", text: (ui.str(disk.name) || "Volume") + (disk.startup === true ? " · root" : "") }),
                ui.h("span", { class: "sub num", text: known ? ui.bytes(free, true) + " free of " + ui.bytes(total, true) : "Size unknown" })),
            bar);
    }

    function render(state) {
        var m = ui.obj(state.metrics);
        ui.text($("name"), m ? ui.str(m.name) : null, m ? "This computer" : "Waiting for data…");
        ui.text($("os"), m ? ui.str(m.os) : null);
        ui.text($("uptime"), m ? ui.duration(m.uptime) : null);
        var cores = m ? ui.num(m.cores) : null;
        ui.text($("cores"), cores === null ? null : String(cores));
        ui.text($("memory"), m ? ui.bytes(m.memoryTotal) : null);
        ui.text($("gpu"), m ? ui.str(m.gpuName) : null, m ? "Not reported" : ui.DASH);
        var disks = m ? ui.list(m.disks).filter(ui.obj) : [];
        var rows = disks.length ? disks.map(volumeRow) : [ui.h("li", { class: "note", text: m ? "No volumes found yet" : "Waiting for data…" })];
        ui.children($("volumes"), JSON.stringify(disks) + (m ? "" : "-"), function () { return rows; });
    }

    Vorn.subscribe(render);
})();
